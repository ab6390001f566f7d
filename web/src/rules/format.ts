// Times, sizes and checksums as the views show them.
import type { Language } from "../i18n/language";

// Building a date formatter is costly (a list of cards formats many times per render): one per
// language, made on first use.
const timeFormats = new Map<string, Intl.DateTimeFormat>();

function timeFormat(lang: Language): Intl.DateTimeFormat {
  const locale = lang === "en" ? "en-US" : "zh-CN";
  let f = timeFormats.get(locale);
  if (!f) {
    f = new Intl.DateTimeFormat(locale, { month: "2-digit", day: "2-digit", hour: "2-digit", minute: "2-digit", hour12: false });
    timeFormats.set(locale, f);
  }
  return f;
}

export function formatTime(value: string | undefined, lang: Language): string {
  if (!value) return "";
  const d = new Date(value);
  if (Number.isNaN(d.getTime())) return "";
  return timeFormat(lang).format(d);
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
