import type {
  InstalledApplicationDTO,
  ScreenshotDTO,
  SourceAppDTO,
} from "../api/types";
import type { CommentDTO } from "../detail/types";
import { safeUrl } from "./format";
import { type InstallBlocker, installCheck } from "./install";
import { compareVersions } from "./version";

// The rules of the source app detail page.

/** The width at or below which the page counts as a mobile device. */
export const MOBILE_MAX_WIDTH = 720;

export type Readiness = "ready" | "caution" | "blocked";

/**
 * Of an install asked for on the page (the latest version when none is named). ready: download
 * URL, valid SHA-256 and size present; caution: no size; blocked: the service would refuse it
 * (installCheck), with what is missing.
 */
export function installReadiness(
  app: SourceAppDTO,
  requested?: string,
): {
  level: Readiness;
  missing: (InstallBlocker | "size")[];
} {
  const { version, blockers } = installCheck(app, requested);
  if (blockers.length > 0) return { level: "blocked", missing: blockers };
  if (!(typeof version?.size === "number" && version.size > 0)) return { level: "caution", missing: ["size"] };
  return { level: "ready", missing: [] };
}

/**
 * The screenshots that may be shown (their picture is http(s) or same-origin): those of the
 * current device type first, then by sort order, then by id.
 */
export function orderScreenshots(
  shots: ScreenshotDTO[] | undefined,
  mobile: boolean,
): ScreenshotDTO[] {
  const want = mobile ? "MOBILE" : "DESKTOP";
  const rank = (s: ScreenshotDTO) => ((s.deviceType ?? "").toUpperCase() === want ? 0 : 1);
  return (shots ?? [])
    .filter((s) => safeUrl(s.imageUrl) !== undefined)
    .sort(
      (a, b) =>
        rank(a) - rank(b) ||
        (a.sortOrder ?? 0) - (b.sortOrder ?? 0) ||
        (a.id ?? 0) - (b.id ?? 0),
    );
}

export type VersionAction = "install" | "update" | "reinstall" | "rollback";

/** A listed version against the installed one: older ones are a rollback. */
export function versionAction(
  version: string,
  installedVersion: string | undefined,
): VersionAction {
  if (installedVersion === undefined || installedVersion.trim() === "") return "install";
  const c = compareVersions(version, installedVersion);
  return c < 0 ? "rollback" : c > 0 ? "update" : "reinstall";
}

/** The outdated form's installed version: the installed one, else the latest. */
export function outdatedFormVersion(
  app: SourceAppDTO,
  installed: InstalledApplicationDTO | undefined,
): string {
  return installed?.version || app.latestVersion?.version || "";
}


/**
 * The levels of replies under a comment that are read and shown. A reply below the last level is
 * read onto that level, after the reply it answers (api/commentReader.ts), so that nothing the
 * source holds is hidden and no indentation outgrows the page.
 */
export const REPLY_LEVELS = 6;

/** One comment or reply as the comment list shows it: its level (0 for a comment) and whom it answers. */
export interface CommentRow {
  comment: CommentDTO;
  level: number;
  /** The comment or reply that it answers; none for a comment. */
  answers?: CommentDTO;
}

/**
 * The comments and their replies as the reader holds them, in reading order, each reply after the
 * one it answers, at the level it is nested on. A reply that names the one it answers (inReplyTo)
 * answers that one, which comes before it. The tree is walked with a list of its own, not by
 * recursion.
 */
export function commentRows(comments: readonly CommentDTO[]): CommentRow[] {
  const rows: CommentRow[] = [];
  const shown = new Map<number, CommentDTO>();
  const stack: CommentRow[] = comments.map((comment) => ({ comment, level: 0 })).reverse();
  for (let row = stack.pop(); row; row = stack.pop()) {
    const named = row.comment.inReplyTo;
    if (named !== undefined) row.answers = shown.get(named) ?? row.answers;
    rows.push(row);
    shown.set(row.comment.id, row.comment);
    for (let i = row.comment.replies.length - 1; i >= 0; i--) {
      stack.push({ comment: row.comment.replies[i], level: row.level + 1, answers: row.comment });
    }
  }
  return rows;
}
