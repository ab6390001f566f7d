import type { MirrorDTO, SourceAppDTO, SourceDTO, VersionDTO } from "../api/types";

// The rules of the install flow: which version, which mirrors, whether the options dialog comes
// first, what the POST carries and which answers count as a success.

/** The mode of an install made through the platform's package manager, as the service writes it. */
export const PLATFORM_INSTALL_MODE = "nimbro-go-sdk";
/** The mode of an install that the browser downloads itself. */
export const DOWNLOAD_MODE = "download";

export type DownloadKind = "raw" | "download" | "";

/** The public code-hosting service's hosts: release downloads on the web host, files on raw. */
const WEB_HOST = "github.com";
const RAW_HOST = "raw.githubusercontent.com";

// The rules below are the service's own, read the way the service reads them (not the browser's
// URL parser, which repairs what the service refuses); each has a table of cases under cases/
// that the service's tests read too.

/** White space as the service trims it: Unicode's, U+0085 included, U+FEFF not. */
const BLANK = "[\\t\\n\\v\\f\\r \\u0085\\u00a0\\u1680\\u2000-\\u200a\\u2028\\u2029\\u202f\\u205f\\u3000]";
const EDGE_BLANKS = new RegExp(`^${BLANK}+|${BLANK}+$`, "g");

function trimSpace(text: string): string {
  return text.replace(EDGE_BLANKS, "");
}

function lowerASCII(text: string): string {
  return text.replace(/[A-Z]/g, (c) => c.toLowerCase());
}

const SCHEME = /^[A-Za-z][A-Za-z0-9+.-]*$/;
const PCT = "%[0-9A-Fa-f]{2}";
const USERINFO = new RegExp(`^(?:[A-Za-z0-9\\-._~!$&'()*+,;=:]|${PCT})*$`);
const REG_NAME = new RegExp(`^(?:[A-Za-z0-9\\-._~!$&'()*+,;=]|${PCT})*$`);
const BAD_TAIL = /[\x00-\x1f\x7f]|%(?![0-9A-Fa-f]{2})/;

/**
 * The scheme and host of a URL as the service reads them for the download kind: a scheme, "://",
 * an authority of the URL standard's grammar (user information, host, digits of a port) up to
 * the first "/", "?" or "#", and a rest without control characters or broken percent escapes.
 * The host is percent-decoded and lower-cased; an IP literal keeps its brackets. Undefined when
 * the text is not read so.
 */
function schemeAndHost(url: string): { scheme: string; host: string } | undefined {
  const sep = url.indexOf("://");
  if (sep <= 0 || !SCHEME.test(url.slice(0, sep))) return undefined;
  const rest = url.slice(sep + 3);
  const end = rest.search(/[/?#]/);
  let authority = end < 0 ? rest : rest.slice(0, end);
  if (end >= 0 && BAD_TAIL.test(rest.slice(end))) return undefined;
  const at = authority.indexOf("@");
  if (at >= 0) {
    if (!USERINFO.test(authority.slice(0, at))) return undefined;
    authority = authority.slice(at + 1);
  }
  let host: string;
  if (authority.startsWith("[")) {
    // No code-hosting host is an IP literal: its exact form does not matter here.
    const close = authority.indexOf("]");
    if (close < 0 || !/^(?::\d*)?$/.test(authority.slice(close + 1))) return undefined;
    host = authority.slice(0, close + 1);
  } else {
    const colon = authority.indexOf(":");
    host = colon < 0 ? authority : authority.slice(0, colon);
    if (colon >= 0 && !/^\d*$/.test(authority.slice(colon + 1))) return undefined;
    if (!REG_NAME.test(host)) return undefined;
    host = host.replace(/%([0-9A-Fa-f]{2})/g, (_m, hex: string) => String.fromCharCode(parseInt(hex, 16)));
  }
  return { scheme: lowerASCII(url.slice(0, sep)), host: lowerASCII(host) };
}

/**
 * The service hands a download URL to the platform only when it is an http or https URL that
 * names a host, read from the URL exactly as stored: the scheme in any letter case, "//", and a
 * host after any user information and before any port.
 */
export function isHttpUrlWithHost(url: string): boolean {
  const scheme = /^https?:\/\//i.exec(url);
  if (!scheme) return false;
  let authority = url.slice(scheme[0].length);
  const end = authority.search(/[/?#]/);
  if (end >= 0) authority = authority.slice(0, end);
  authority = authority.slice(authority.lastIndexOf("@") + 1);
  if (authority.startsWith("[")) return authority.indexOf("]") > 1;
  const colon = authority.indexOf(":");
  return (colon < 0 ? authority : authority.slice(0, colon)) !== "";
}

/**
 * Why the service would refuse to install what the page asks for: no version of that exact
 * text ("version"), no download URL, a download URL that is not http(s) with a host ("url"), no
 * valid SHA-256. The service decides on the download URL itself: a mirror is only ever offered
 * on top of it.
 */
export type InstallBlocker = "version" | "download" | "url" | "sha256";

const SHA256_HEX = /^[0-9a-fA-F]{64}$/;

/** What keeps a version from being installed; none when the service can install it. */
export function installBlockers(version: VersionDTO | undefined): InstallBlocker[] {
  const blockers: InstallBlocker[] = [];
  const url = version?.downloadUrl ?? "";
  if (trimSpace(url) === "") blockers.push("download");
  else if (!isHttpUrlWithHost(url)) blockers.push("url");
  if (!version || !SHA256_HEX.test(version.sha256 ?? "")) blockers.push("sha256");
  return blockers;
}

/** What the user chose in the options dialog, or what a retry repeats. */
export interface InstallOptions {
  password?: string;
  /** The chosen mirror's id; empty for the direct source. */
  mirrorId?: string;
  /** The options dialog was passed; the mirror choice is final. */
  confirmed?: boolean;
}

/**
 * The version that the service installs for a requested text: the text is trimmed; a blank one
 * asks for the latest version; else the first listed version whose text equals it exactly, else
 * the latest version when its text does. Undefined when there is none.
 */
export function chooseVersion(app: SourceAppDTO, requested?: string): VersionDTO | undefined {
  const want = trimSpace(requested ?? "");
  if (want === "") return app.latestVersion;
  const listed = app.versions?.find((v) => v.version === want);
  if (listed) return listed;
  return app.latestVersion?.version === want ? app.latestVersion : undefined;
}

/**
 * An install asked for on the page (the latest version when none is named): the version that
 * the service will install, and what would make the service refuse it. The page sends the chosen
 * version's text, and the service chooses again from that text, which may find another version
 * or none (a text with blanks around it).
 */
export function installCheck(
  app: SourceAppDTO,
  requested?: string,
): { version: VersionDTO | undefined; blockers: InstallBlocker[] } {
  const chosen = chooseVersion(app, requested);
  const version = chosen && chooseVersion(app, chosen.version);
  if (version) return { version, blockers: installBlockers(version) };
  if (!chosen && trimSpace(requested ?? "") === "") return { version, blockers: installBlockers(undefined) };
  return { version, blockers: ["version"] };
}

/**
 * The mirror kind that a version's download calls for: from its upstream URL, else its download
 * URL, trimmed; "download" on the web host and "raw" on the raw-content host (compared without
 * letter case or port; sub-domains do not count), over http or https.
 */
export function downloadKind(version: VersionDTO): DownloadKind {
  const url = trimSpace(version.upstreamDownloadUrl ?? "") || trimSpace(version.downloadUrl ?? "");
  const parsed = schemeAndHost(url);
  if (!parsed || (parsed.scheme !== "http" && parsed.scheme !== "https")) return "";
  if (parsed.host === RAW_HOST) return "raw";
  if (parsed.host === WEB_HOST) return "download";
  return "";
}

export function mirrorChoices(source: SourceDTO | undefined, kind: DownloadKind): MirrorDTO[] {
  if (!source || kind === "") return [];
  return (source.githubMirrors ?? []).filter((m) => m.kind === kind);
}

/** The source's default mirror of that kind when it is among the choices, else direct (""). */
export function preselectedMirror(
  source: SourceDTO | undefined,
  kind: DownloadKind,
  choices: MirrorDTO[],
): string {
  if (!source || kind === "") return "";
  const id = kind === "raw" ? source.defaultRawMirrorId : source.defaultDownloadMirrorId;
  return choices.some((m) => m.id === id) ? id : "";
}

/** The options dialog comes first: a protected app without password, or unconfirmed mirrors. */
export function needsOptionsDialog(
  app: SourceAppDTO,
  options: InstallOptions,
  mirrorCount: number,
): boolean {
  if (app.installProtected && (options.password ?? "").trim() === "") return true;
  return !options.confirmed && mirrorCount > 0;
}

export interface InstallBody {
  appId: number;
  version: string;
  installPassword?: string;
  mirrorId: string;
}

export function installBody(
  app: SourceAppDTO,
  version: VersionDTO,
  options: InstallOptions,
): InstallBody {
  const body: InstallBody = {
    appId: app.id,
    version: version.version,
    mirrorId: options.mirrorId ?? "",
  };
  const password = (options.password ?? "").trim();
  if (password !== "") body.installPassword = password;
  return body;
}

/**
 * A task status that ends an install in failure, as the service judges it: "FAILED", "ERROR",
 * one ending "_ERR" (the platform's DOWNLOAD_ERR and INSTALL_ERR), or a number without a name.
 * The table of cases (cases/install-task-statuses.json) is shared with the service's tests.
 */
export function installTaskFailed(status: unknown): boolean {
  if (typeof status !== "string") return false;
  const s = status.trim().toUpperCase();
  return s === "FAILED" || s === "ERROR" || (s.length >= 4 && s.endsWith("_ERR")) || /^-?\d+$/.test(s);
}

/**
 * "platform" and "download" are successes; anything else, a missing mode too, is a failure, and
 * so is a platform install whose task ended in an error status.
 */
export type InstallOutcome = "platform" | "download" | "failed";

export function installOutcome(answer: { mode?: unknown; status?: unknown }): InstallOutcome {
  if (answer.mode === PLATFORM_INSTALL_MODE) {
    return installTaskFailed(answer.status) ? "failed" : "platform";
  }
  if (answer.mode === DOWNLOAD_MODE) return "download";
  return "failed";
}

/** The stages that the activity panel shows, in order; "result" ends in success or failure. */
export const INSTALL_STAGES = ["queued", "prepare", "system", "result"] as const;
export type InstallStage = (typeof INSTALL_STAGES)[number];
