// The shell's rules for what the sources announce: which announcements show and under which
// keys, and which sources require a newer client.
import type { SourceAnnouncementDTO, SourceDTO } from "../api/types";
import { compareVersions } from "./version";

export const DISMISSED_ANNOUNCEMENT_KEY = "nimbro-appstore-dismissed-announcement";
export const NOTIFIED_ANNOUNCEMENT_KEY = "nimbro-appstore-notified-announcement";
export const ANNOUNCEMENT_ROTATE_MS = 6800;

export interface ShownAnnouncement extends SourceAnnouncementDTO {
  sourceName: string;
  key: string;
}

// A time that is missing or cannot be read does not limit the announcement.
function timeOf(value: string | undefined): number | undefined {
  if (!value) return undefined;
  const t = Date.parse(value);
  return Number.isNaN(t) ? undefined : t;
}

/** Source name, identity ("id:" and the id, else level, title and body) and update time. */
export function announcementKey(sourceName: string, a: SourceAnnouncementDTO): string {
  const identity = a.id ? `id:${a.id}` : [a.level ?? "", a.title ?? "", a.body ?? ""].join(":");
  return [sourceName, identity, a.updatedAt ?? ""].join(":");
}

/**
 * The announcements of all sources, in source order, that are enabled, have a title or a body,
 * have started and have not ended at `now`.
 */
export function activeAnnouncements(sources: readonly SourceDTO[], now: number): ShownAnnouncement[] {
  const out: ShownAnnouncement[] = [];
  for (const source of sources) {
    for (const a of source.announcements ?? []) {
      if (!a.enabled) continue;
      if (!a.title?.trim() && !a.body?.trim()) continue;
      const starts = timeOf(a.startsAt);
      const ends = timeOf(a.endsAt);
      if (starts !== undefined && starts > now) continue;
      if (ends !== undefined && ends <= now) continue;
      out.push({ ...a, sourceName: source.name, key: announcementKey(source.name, a) });
    }
  }
  return out;
}

/** The key of the shown set: the announcements' keys joined by "|"; "" for no announcement. */
export function announcementSetKey(shown: readonly ShownAnnouncement[]): string {
  return shown.map((a) => a.key).join("|");
}

export interface VersionRequirement {
  sourceId: number;
  sourceName: string;
  required: string;
  message: string;
}

/**
 * The sources whose minimum client version is higher than `appVersion`; none while the client
 * runs as "dev".
 */
export function versionRequirements(sources: readonly SourceDTO[], appVersion: string): VersionRequirement[] {
  if (appVersion === "dev") return [];
  const out: VersionRequirement[] = [];
  for (const s of sources) {
    const required = (s.clientPolicy?.minVersion ?? "").trim();
    if (required === "" || compareVersions(required, appVersion) <= 0) continue;
    out.push({ sourceId: s.id, sourceName: s.name, required, message: (s.clientPolicy?.message ?? "").trim() });
  }
  return out;
}

/** Identifies a set of requirements, so that a closed dialog shows again when it changes. */
export function requirementsKey(list: readonly VersionRequirement[]): string {
  return list.map((r) => `${r.sourceId}:${r.required}:${r.message}`).join("|");
}

/** The source the ads question is asked about: the first that has ads and no preference yet. */
export function adsQuestionSource(sources: readonly SourceDTO[]): SourceDTO | undefined {
  return sources.find((s) => (s.ads?.length ?? 0) > 0 && s.adsPreference === "unset");
}
