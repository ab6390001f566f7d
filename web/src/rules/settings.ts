// The settings form's rules: the choices it offers, the normalisation before a save, and when
// Save is enabled.
import type { ClientSettingsDTO } from "../api/types";

export const SYNC_INTERVALS = [5, 15, 30, 60, 360, 720, 1440] as const;
export const PAGE_SIZES = [12, 24, 48, 96, 100] as const;
/** 0 keeps a successful install's activity open. */
export const DISMISS_SECONDS = [0, 3, 5, 10, 30] as const;

export const DEFAULT_PAGE_SIZE = 24;
export const DEFAULT_INTERVAL = 60;
export const DEFAULT_DISMISS_SECONDS = 3;

/** The nine members that PATCH settings takes; the form holds them, possibly as typed text. */
export interface SettingsUpdate {
  clientTitle: string;
  commentDisplayName: string;
  defaultPageSize: number;
  autoSyncEnabled: boolean;
  autoSyncIntervalMinutes: number;
  syncOnStartup: boolean;
  installSuccessDismissSeconds: number;
  autoUpdateEnabled: boolean;
  autoUpdateIntervalMinutes: number;
}

export type SettingsForm = {
  [K in keyof SettingsUpdate]: SettingsUpdate[K] extends number ? number | string : SettingsUpdate[K];
};

function asNumber(value: unknown): number | undefined {
  const n = typeof value === "string" ? (value.trim() === "" ? NaN : Number(value)) : value;
  return typeof n === "number" && Number.isFinite(n) ? Math.trunc(n) : undefined;
}

/** A page size or interval of 0 or that is no number takes its default. */
function numberOr(value: unknown, fallback: number): number {
  const n = asNumber(value);
  return n === undefined || n === 0 ? fallback : n;
}

/** While automatic updates are on, automatic sync is on and runs at least as often. */
export function linkSchedule<T extends SettingsForm>(form: T): T {
  if (!form.autoUpdateEnabled) return form;
  const sync = numberOr(form.autoSyncIntervalMinutes, DEFAULT_INTERVAL);
  const update = numberOr(form.autoUpdateIntervalMinutes, DEFAULT_INTERVAL);
  return { ...form, autoSyncEnabled: true, autoSyncIntervalMinutes: Math.min(sync, update) };
}

/** The user's changes to the form, apart from the stored settings they are laid over. */
export type SettingsChanges = Partial<SettingsForm>;

/**
 * The changes after the user set one member: that member, and those that linkSchedule moved with
 * it. What the user did not touch follows the stored settings, however they change meanwhile.
 */
export function changeSetting<K extends keyof SettingsForm>(
  changes: SettingsChanges,
  stored: SettingsForm,
  key: K,
  value: SettingsForm[K],
): SettingsChanges {
  const before: SettingsForm = { ...stored, ...changes };
  const after = linkSchedule({ ...before, [key]: value });
  const next: SettingsChanges = { ...changes, [key]: value };
  for (const k of Object.keys(after) as (keyof SettingsForm)[]) {
    if (after[k] !== before[k]) Object.assign(next, { [k]: after[k] });
  }
  return next;
}

export function normalizeSettings(form: SettingsForm): SettingsUpdate {
  const out: SettingsUpdate = {
    clientTitle: String(form.clientTitle ?? "").trim(),
    commentDisplayName: String(form.commentDisplayName ?? "").trim(),
    defaultPageSize: numberOr(form.defaultPageSize, DEFAULT_PAGE_SIZE),
    autoSyncEnabled: !!form.autoSyncEnabled,
    autoSyncIntervalMinutes: numberOr(form.autoSyncIntervalMinutes, DEFAULT_INTERVAL),
    syncOnStartup: !!form.syncOnStartup,
    installSuccessDismissSeconds:
      asNumber(form.installSuccessDismissSeconds) ?? DEFAULT_DISMISS_SECONDS,
    autoUpdateEnabled: !!form.autoUpdateEnabled,
    autoUpdateIntervalMinutes: numberOr(form.autoUpdateIntervalMinutes, DEFAULT_INTERVAL),
  };
  return linkSchedule(out);
}

/** The form's members of a settings answer (the last runs are shown, never sent). */
export function settingsForm(s: ClientSettingsDTO): SettingsForm {
  return {
    clientTitle: s.clientTitle,
    commentDisplayName: s.commentDisplayName,
    defaultPageSize: s.defaultPageSize,
    autoSyncEnabled: s.autoSyncEnabled,
    autoSyncIntervalMinutes: s.autoSyncIntervalMinutes,
    syncOnStartup: s.syncOnStartup,
    installSuccessDismissSeconds: s.installSuccessDismissSeconds,
    autoUpdateEnabled: s.autoUpdateEnabled,
    autoUpdateIntervalMinutes: s.autoUpdateIntervalMinutes,
  };
}

/** Save is enabled only while the normalised form differs from the normalised stored settings. */
export function settingsDirty(form: SettingsForm, stored: ClientSettingsDTO): boolean {
  const a = normalizeSettings(form);
  const b = normalizeSettings(settingsForm(stored));
  return (Object.keys(a) as (keyof SettingsUpdate)[]).some((k) => a[k] !== b[k]);
}

/**
 * The choices of a select: the fixed ones, limited to `max` when given, plus the current value
 * when the service stored one outside them, so that the select never shows blank.
 */
export function choices(fixed: readonly number[], current: unknown, max?: number): number[] {
  const list = fixed.filter((n) => max === undefined || n <= max);
  const n = asNumber(current);
  if (n !== undefined && !list.includes(n)) list.push(n);
  return list.sort((x, y) => x - y);
}

