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

/** What the user chose in the options dialog, or what a retry repeats. */
export interface InstallOptions {
  password?: string;
  /** The chosen mirror's id; empty for the direct source. */
  mirrorId?: string;
  /** The options dialog was passed; the mirror choice is final. */
  confirmed?: boolean;
}

/**
 * The requested version by exact number (in "versions", else "latestVersion" with that number);
 * without a request the latest version. Undefined when there is none.
 */
export function chooseVersion(app: SourceAppDTO, requested?: string): VersionDTO | undefined {
  if (requested === undefined || requested === "") return app.latestVersion;
  const listed = app.versions?.find((v) => v.version === requested);
  if (listed) return listed;
  return app.latestVersion?.version === requested ? app.latestVersion : undefined;
}

/** The mirror kind that a version's download calls for. */
export function downloadKind(version: VersionDTO): DownloadKind {
  const url = (version.upstreamDownloadUrl ?? "").trim() || (version.downloadUrl ?? "").trim();
  let parsed: URL;
  try {
    parsed = new URL(url);
  } catch {
    return "";
  }
  if (parsed.protocol !== "http:" && parsed.protocol !== "https:") return "";
  const host = parsed.hostname.toLowerCase();
  if (host === RAW_HOST) return "raw";
  if (host === WEB_HOST) return "download";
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
