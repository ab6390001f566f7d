// Times, sizes and checksums as the views show them.
import type { Language } from "../i18n/language";

// Times as "MM/DD HH:mm" in local time ("MM/DD, HH:mm" in English), written out here: the
// page's first date formatter of the browser's own costs tens of milliseconds to make, on the way
// to the first cards.
const twoDigits = (n: number) => (n < 10 ? "0" : "") + n;

export function formatTime(value: string | undefined, lang: Language): string {
  if (!value) return "";
  const d = new Date(value);
  if (Number.isNaN(d.getTime())) return "";
  const day = `${twoDigits(d.getMonth() + 1)}/${twoDigits(d.getDate())}`;
  const time = `${twoDigits(d.getHours())}:${twoDigits(d.getMinutes())}`;
  return lang === "en" ? `${day}, ${time}` : `${day} ${time}`;
}

export function formatSize(bytes: number | undefined): string {
  if (bytes === undefined || !Number.isFinite(bytes) || bytes < 0) return "";
  const units = ["B", "KB", "MB", "GB"];
  let v = bytes;
  let i = 0;
  while (v >= 1024 && i < units.length - 1) {
    v /= 1024;
    i++;
  }
  if (i === 0) return `${Math.round(v)} B`;
  return `${v < 10 ? v.toFixed(1) : Math.round(v).toString()} ${units[i]}`;
}

/**
 * A name that a source relays, isolated from the text it is put in (between U+2068 and U+2069): a
 * name written right to left, or with a direction override in it, reorders nothing around it.
 * Where it stands in an element of its own, <bdi> does the same.
 */
export function isolated(name: string): string {
  return `\u2068${name}\u2069`;
}

export function shortChecksum(sha256: string | undefined): string {
  return (sha256 ?? "").slice(0, 16);
}

/** Links and images from catalogues: only http(s) URLs and same-origin paths are used. */
export function safeUrl(value: string | undefined): string | undefined {
  const v = (value ?? "").trim();
  if (v === "") return undefined;
  if (v.startsWith("/") && !v.startsWith("//") && !v.startsWith("/\\")) return v;
  try {
    const u = new URL(v);
    return u.protocol === "http:" || u.protocol === "https:" ? u.href : undefined;
  } catch {
    return undefined;
  }
}
