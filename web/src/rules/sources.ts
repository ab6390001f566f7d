// The rules of the Sources view: what the URL field of the add dialog holds, when two source
// URLs are the same, group codes, a source's health and counts, and the request bodies.
import type { AdsPreference, SourceAppDTO, SourceDTO, SourceInput } from "../api/types";

const GROUP_CODE = /^[A-Z0-9]{6}$/;
const CONFIG_TEXT = /^[A-Za-z0-9+/=_-]+$/;
const STALE_AFTER_MS = 24 * 60 * 60 * 1000;

/** A group code trimmed and upper-cased; "" unless it is then six letters or digits. */
export function normalizeGroupCode(code: string): string {
  const c = code.trim().toUpperCase();
  return GROUP_CODE.test(c) ? c : "";
}

/** Normalised codes without the invalid ones and without repeats, first occurrence first. */
export function normalizeGroupCodes(codes: readonly string[]): string[] {
  const out: string[] = [];
  for (const raw of codes) {
    const c = normalizeGroupCode(raw);
    if (c !== "" && !out.includes(c)) out.push(c);
  }
  return out;
}

/** The group codes of the edit dialog's text: split at commas, white space and semicolons. */
export function splitGroupCodes(text: string): string[] {
  return normalizeGroupCodes(text.split(/[\s,;]+/));
}

/**
 * An absolute http(s) URL without its fragment and with one trailing "/" cut; "" when the text
 * is no such URL.
 */
export function normalizeSourceURL(text: string): string {
  const t = text.trim();
  if (t === "") return "";
  let u: URL;
  try {
    u = new URL(t);
  } catch {
    return "";
  }
  if ((u.protocol !== "http:" && u.protocol !== "https:") || u.hostname === "") return "";
  u.hash = "";
  const href = u.href;
  return href.endsWith("/") ? href.slice(0, -1) : href;
}

export interface DecodedConfiguration {
  url: string;
  groupCodes: string[];
}

function decodeBase64URL(text: string): string | undefined {
  const std = text.replace(/-/g, "+").replace(/_/g, "/");
  const padded = std + "=".repeat((4 - (std.length % 4)) % 4);
  try {
    const binary = atob(padded);
    const bytes = Uint8Array.from(binary, (ch) => ch.charCodeAt(0));
    return new TextDecoder("utf-8", { fatal: true }).decode(bytes);
  } catch {
    return undefined;
  }
}

function texts(list: unknown): string[] {
  return Array.isArray(list) ? list.filter((x): x is string => typeof x === "string") : [];
}

function firstText(...values: unknown[]): string | undefined {
  for (const v of values) if (typeof v === "string" && v.trim() !== "") return v;
  return undefined;
}

/**
 * An encoded configuration: URL-safe Base64 of a JSON object (white space ignored). Its URL is
 * "sourceUrl", else "url", else the default source URL; its group codes come from "groupCodes",
 * "codes" and the "code" of each of "groups". Undefined when the text is no such object.
 */
export function decodeConfiguration(
  text: string,
  defaultSourceURL: string,
): DecodedConfiguration | undefined {
  const compact = text.replace(/\s+/g, "");
  if (!CONFIG_TEXT.test(compact)) return undefined;
  const json = decodeBase64URL(compact);
  if (json === undefined) return undefined;
  let value: unknown;
  try {
    value = JSON.parse(json);
  } catch {
    return undefined;
  }
  if (typeof value !== "object" || value === null || Array.isArray(value)) return undefined;
  const o = value as Record<string, unknown>;
  const groups = Array.isArray(o.groups) ? o.groups : [];
  const groupItemCodes = groups.map((g) =>
    typeof g === "object" && g !== null ? (g as Record<string, unknown>).code : undefined,
  );
  return {
    url: firstText(o.sourceUrl, o.url) ?? defaultSourceURL,
    groupCodes: normalizeGroupCodes([...texts(o.groupCodes), ...texts(o.codes), ...texts(groupItemCodes)]),
  };
}

export type URLFieldForm = "configuration" | "groupCode" | "url";

export interface URLField {
  form: URLFieldForm;
  /** The normalised URL; "" when it is not valid. */
  url: string;
  groupCodes: string[];
}

/** Reads the add dialog's URL field: an encoded configuration, a bare group code, a plain URL. */
export function readURLField(text: string, defaultSourceURL: string): URLField {
  const config = decodeConfiguration(text, defaultSourceURL);
  if (config) {
    return { form: "configuration", url: normalizeSourceURL(config.url), groupCodes: config.groupCodes };
  }
  const code = normalizeGroupCode(text);
  if (code !== "") return { form: "groupCode", url: normalizeSourceURL(defaultSourceURL), groupCodes: [code] };
  return { form: "url", url: normalizeSourceURL(text), groupCodes: [] };
}

export type AddDecision =
  | { kind: "missingName" }
  | { kind: "invalidURL" }
  | { kind: "duplicate"; source: SourceDTO }
  | { kind: "merge"; source: SourceDTO; groupCodes: string[] }
  | { kind: "create"; name: string; url: string; groupCodes: string[] };

/**
 * What Add does with the dialog's name and URL field, before any call: refuse a missing name or
 * an invalid URL; for a URL a source already has, merge the detected group codes into it, or
 * refuse it as a duplicate when no new code was detected; else create the source.
 */
export function decideAdd(
  sources: readonly SourceDTO[],
  name: string,
  urlText: string,
  defaultSourceURL: string,
): AddDecision {
  const trimmedName = name.trim();
  if (trimmedName === "") return { kind: "missingName" };
  const field = readURLField(urlText, defaultSourceURL);
  if (field.url === "") return { kind: "invalidURL" };
  const existing = sources.find((s) => normalizeSourceURL(s.url) === field.url);
  if (!existing) return { kind: "create", name: trimmedName, url: field.url, groupCodes: field.groupCodes };
  const own = existing.groupCodes ?? [];
  const merged = normalizeGroupCodes([...own, ...field.groupCodes]);
  if (merged.length === normalizeGroupCodes(own).length) return { kind: "duplicate", source: existing };
  return { kind: "merge", source: existing, groupCodes: merged };
}

/** The body of POST sources. */
export function createBody(name: string, url: string, password: string, groupCodes: string[]): SourceInput {
  return {
    name,
    url,
    password,
    groupCodes,
    chatEnabled: true,
    adsPreference: "unset",
    defaultDownloadMirrorId: "",
    defaultRawMirrorId: "",
  };
}

export interface SourceChanges {
  name?: string;
  url?: string;
  groupCodes?: string[];
  chatEnabled?: boolean;
  adsPreference?: AdsPreference;
  defaultDownloadMirrorId?: string;
  defaultRawMirrorId?: string;
  /** A new password, or "" to clear it; left out of the body when undefined. */
  password?: string;
}

/**
 * The body of PATCH sources/{id}: every member taken from the source record unless changed.
 * "password" is present only when the change sets or clears it.
 */
export function updateBody(source: SourceDTO, changes: SourceChanges = {}): SourceInput {
  const body: SourceInput = {
    name: changes.name ?? source.name,
    url: changes.url ?? source.url,
    groupCodes: changes.groupCodes ?? source.groupCodes ?? [],
    chatEnabled: changes.chatEnabled ?? source.chatEnabled,
    adsPreference: changes.adsPreference ?? source.adsPreference ?? "unset",
    defaultDownloadMirrorId: changes.defaultDownloadMirrorId ?? source.defaultDownloadMirrorId ?? "",
    defaultRawMirrorId: changes.defaultRawMirrorId ?? source.defaultRawMirrorId ?? "",
  };
  if (changes.password !== undefined) body.password = changes.password;
  return body;
}

export const SOURCE_HEALTHS = ["syncing", "auth", "failed", "stale", "synced", "unsynced"] as const;
export type SourceHealth = (typeof SOURCE_HEALTHS)[number];

/** First match wins: syncing, auth, failed, stale (last sync over 24 hours ago), synced, unsynced. */
export function sourceHealth(source: SourceDTO, syncing: boolean, now: number): SourceHealth {
  if (syncing) return "syncing";
  if (source.lastErrorCode === "auth") return "auth";
  if (source.lastError) return "failed";
  if (!source.lastSync) return "unsynced";
  const at = Date.parse(source.lastSync);
  if (!Number.isNaN(at) && now - at > STALE_AFTER_MS) return "stale";
  return "synced";
}

/** What a source records of its last failed fetch ("lastErrorCode"). */
export const SYNC_ERROR_KINDS = ["auth", "format", "http", "network"] as const;
export type SyncErrorKind = (typeof SYNC_ERROR_KINDS)[number];

export function syncErrorKind(source: SourceDTO): SyncErrorKind | undefined {
  return (SYNC_ERROR_KINDS as readonly string[]).includes(source.lastErrorCode ?? "")
    ? (source.lastErrorCode as SyncErrorKind)
    : undefined;
}

export interface SourceCounts {
  apps: number;
  installable: number;
  groups: number;
}

/** The row's counts, each from the source record, else from the catalogue or the group codes. */
export function sourceCounts(source: SourceDTO, catalogue: readonly SourceAppDTO[]): SourceCounts {
  let apps = source.lastAppCount;
  let installable = source.lastInstallableCount;
  if (!apps || !installable) {
    const own = catalogue.filter((a) => a.sourceId === source.id);
    if (!apps) apps = own.length;
    if (!installable) installable = own.filter((a) => !!a.latestVersion?.downloadUrl).length;
  }
  const groups = source.groups?.length ? source.groups.length : (source.groupCodes?.length ?? 0);
  return { apps, installable, groups };
}

/** The mirror choices of one kind: the direct choice (empty id) first, then the source's own. */
export function mirrorChoices(source: SourceDTO, kind: "download" | "raw"): { id: string; name: string }[] {
  const own = (source.githubMirrors ?? []).filter((m) => m.kind === kind);
  return [{ id: "", name: "" }, ...own.map((m) => ({ id: m.id, name: m.name || m.id }))];
}
