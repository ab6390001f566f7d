// The Installed view's rules: installed apps matched with the catalogue, their groups, the update
// candidates and mirror overrides of an update run, the runtime status and the run's progress.
import type {
  InstalledApplicationDTO,
  MirrorDTO,
  SourceAppDTO,
  SourceDTO,
  UpdateQueueItemDTO,
  UpdateQueueResultDTO,
} from "../api/types";
import { isInstallable } from "./catalogue";
import { compareVersions } from "./version";

export interface InstalledRow {
  installed: InstalledApplicationDTO;
  /** The cached app this installed app belongs to. */
  app?: SourceAppDTO;
  /** The cached app's latest version, when it is higher than the installed one. */
  targetVersion?: string;
}

export interface InstalledGroups {
  updates: InstalledRow[];
  managed: InstalledRow[];
  local: InstalledRow[];
}

const fold = (s: string | undefined) => (s ?? "").trim().toLowerCase();

/** Cached apps by folded package id and slug; the first app in catalogue order holds a key. */
export function catalogueIndex(catalogue: SourceAppDTO[]): Map<string, SourceAppDTO> {
  const index = new Map<string, SourceAppDTO>();
  for (const app of catalogue) {
    for (const key of [fold(app.packageId), fold(app.slug)]) {
      if (key !== "" && !index.has(key)) index.set(key, app);
    }
  }
  return index;
}

/** An installed app with the cached app it belongs to, and the target when that app's latest is
 * newer. */
function installedRow(inst: InstalledApplicationDTO, app: SourceAppDTO | undefined): InstalledRow {
  const have = (inst.version ?? "").trim();
  const latest = (app?.latestVersion?.version ?? "").trim();
  const newer = app && have !== "" && latest !== "" && compareVersions(have, latest) < 0;
  return newer ? { installed: inst, app, targetVersion: latest } : { installed: inst, app };
}

export function matchInstalled(
  installed: InstalledApplicationDTO[],
  catalogue: SourceAppDTO[],
): InstalledRow[] {
  const index = catalogueIndex(catalogue);
  return installed.map((inst) => {
    const key = fold(inst.appid);
    return installedRow(inst, key === "" ? undefined : index.get(key));
  });
}

export function groupInstalled(rows: InstalledRow[]): InstalledGroups {
  const groups: InstalledGroups = { updates: [], managed: [], local: [] };
  for (const row of rows) {
    if (!row.app) groups.local.push(row);
    else if (row.targetVersion !== undefined) groups.updates.push(row);
    else groups.managed.push(row);
  }
  return groups;
}

/** The package id an installed row is known by: the cached app's, else the installed appid. */
export function rowPackageId(row: InstalledRow): string {
  return (row.app?.packageId ?? "").trim() || row.installed.appid.trim();
}

export interface UpdateCandidate {
  appId: number;
  sourceId: number;
  packageId: string;
  installedVersion: string;
  targetVersion: string;
}

export interface CandidateChoice {
  candidates: UpdateCandidate[];
  /** The rows that carry a candidate, in the same order. */
  queued: InstalledRow[];
  /** Install-protected update rows: they need a manual install with the password. */
  skipped: InstalledRow[];
}

export function updateCandidates(updates: InstalledRow[]): CandidateChoice {
  const out: CandidateChoice = { candidates: [], queued: [], skipped: [] };
  for (const row of updates) {
    const app = row.app;
    if (!app) continue;
    if (app.installProtected) {
      out.skipped.push(row);
      continue;
    }
    const candidate: UpdateCandidate = {
      appId: app.id,
      sourceId: app.sourceId,
      packageId: rowPackageId(row),
      installedVersion: (row.installed.version ?? "").trim(),
      targetVersion: (row.targetVersion ?? "").trim(),
    };
    const complete =
      candidate.appId > 0 &&
      candidate.sourceId > 0 &&
      candidate.packageId !== "" &&
      candidate.installedVersion !== "" &&
      candidate.targetVersion !== "";
    if (!complete) continue;
    out.candidates.push(candidate);
    out.queued.push(row);
  }
  return out;
}

/**
 * The candidates of confirmed updates made again from a newer catalogue, in which `fresh` holds
 * each one's app found again (or undefined): the app's id of now, with the version the user
 * confirmed still the target (a catalogue that no longer offers it makes the service leave it
 * out). An app that is gone or install-protected now makes none.
 */
export function rebuiltCandidates(
  candidates: UpdateCandidate[],
  fresh: (SourceAppDTO | undefined)[],
): UpdateCandidate[] {
  return candidates.flatMap((c, i) => {
    const app = fresh[i];
    if (!app || app.installProtected) return [];
    return [{ ...c, appId: app.id, sourceId: app.sourceId }];
  });
}

export interface MirrorOverride {
  sourceId: number;
  downloadMirrorId: string;
  rawMirrorId: string;
}

/** One override per source with update rows, in the order of the rows, set to its defaults. */
export function defaultMirrorOverrides(
  updates: InstalledRow[],
  sources: SourceDTO[],
): MirrorOverride[] {
  const out: MirrorOverride[] = [];
  for (const row of updates) {
    const sourceId = row.app?.sourceId;
    if (sourceId === undefined || out.some((o) => o.sourceId === sourceId)) continue;
    const source = sources.find((s) => s.id === sourceId);
    out.push({
      sourceId,
      downloadMirrorId: source?.defaultDownloadMirrorId ?? "",
      rawMirrorId: source?.defaultRawMirrorId ?? "",
    });
  }
  return out;
}

export type MirrorKind = "download" | "raw";

/** The mirrors a source offers for one kind of download URL; "" stands for the direct source. */
export function mirrorChoices(source: SourceDTO | undefined, kind: MirrorKind): MirrorDTO[] {
  return (source?.githubMirrors ?? []).filter((m) => m.kind === kind && m.id !== "");
}

export type RuntimeState = "error" | "paused" | "processing" | "running" | "stopped" | "unknown";

const RUNTIME_WORDS: [RuntimeState, string[]][] = [
  ["error", ["failed", "failure", "error", "err"]],
  ["paused", ["paused", "pause"]],
  ["processing", ["starting", "installing", "updating", "processing", "creating", "queued"]],
  ["running", ["running", "active", "started"]],
  ["stopped", ["stopped", "inactive", "exited", "exit"]],
];
const IGNORED_WORDS = new Set(["status", "instance", "nimbro"]);

export function statusWords(text: string): string[] {
  return text
    .replace(/(\p{Ll})(\p{Lu})/gu, "$1 $2")
    .split(/[^\p{L}\p{N}]+/u)
    .map((w) => w.toLowerCase())
    .filter((w) => w !== "" && !IGNORED_WORDS.has(w));
}

/** The runtime state of an installed app from its instance status, else its status. */
export function runtimeStatus(app: InstalledApplicationDTO): { state: RuntimeState; raw: string } {
  const raw = (app.instanceStatus ?? "").trim() || (app.status ?? "").trim();
  const words = statusWords(raw);
  for (const [state, list] of RUNTIME_WORDS) {
    if (words.some((w) => list.includes(w))) return { state, raw };
  }
  return { state: "unknown", raw };
}

export interface RunProgress {
  total: number;
  success: number;
  failed: number;
  /** Queued and running items. */
  waiting: number;
  /** Finished items, plus one while an item runs. */
  position: number;
  /** The name of the item that is running. */
  current?: string;
}

export function runProgress(result: UpdateQueueResultDTO | undefined): RunProgress {
  const items = result?.items ?? [];
  const p: RunProgress = { total: items.length, success: 0, failed: 0, waiting: 0, position: 0 };
  let finished = 0;
  for (const item of items) {
    if (item.status === "success") p.success++;
    else if (item.status === "failed") p.failed++;
    if (item.status === "queued" || item.status === "running") p.waiting++;
    else finished++;
    if (item.status === "running" && p.current === undefined) p.current = item.appName;
  }
  p.position = finished + (p.current !== undefined ? 1 : 0);
  return p;
}

/** What the items of a finished run sum up to, as the service sums them up. */
function itemsStatus(items: UpdateQueueItemDTO[], somethingLeftOut: boolean): string {
  const has = (status: string) => items.some((item) => item.status === status);
  if (has("cancelled")) return "cancelled";
  if (has("failed")) return has("success") ? "partial" : "failed";
  return somethingLeftOut ? "partial" : "success";
}

/**
 * One result of a run made in two rounds, the second for updates that the first left out (or of
 * the first alone), where `notRun` confirmed updates ran in neither: the items of both rounds in
 * order and what they sum up to, partial when updates were left out; without items, the status of
 * the last round.
 */
export function joinRunRounds(
  first: UpdateQueueResultDTO,
  second: UpdateQueueResultDTO | undefined,
  notRun: number,
): UpdateQueueResultDTO {
  const last = second ?? first;
  const items = [...(first.items ?? []), ...(second?.items ?? [])];
  const passwordRequired = (first.passwordRequired ?? 0) + (second?.passwordRequired ?? 0);
  const error = second?.error || first.error;
  return {
    status: items.length > 0 ? itemsStatus(items, notRun > 0 || passwordRequired > 0) : last.status,
    ...(items.length > 0 && { items }),
    ...(error && { error }),
    ...(passwordRequired > 0 && { passwordRequired }),
  };
}

export type RunTone = "success" | "error" | "neutral";

export function runTone(status: string): RunTone {
  if (status === "success") return "success";
  if (status === "failed") return "error";
  return "neutral";
}

export interface Readiness {
  sources: number;
  syncedSources: number;
  installableApps: number;
}

export function readiness(sources: SourceDTO[], catalogue: SourceAppDTO[]): Readiness {
  return {
    sources: sources.length,
    syncedSources: sources.filter((s) => !!s.lastSync).length,
    installableApps: catalogue.filter((a) => isInstallable(a)).length,
  };
}
