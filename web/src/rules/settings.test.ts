import { describe, expect, it } from "vitest";
import type { ClientSettingsDTO } from "../api/types";
import { DEFAULT_SETTINGS } from "../api/settings";
import {
  changeSetting,
  choices,
  normalizeSettings,
  settingsDirty,
  settingsForm,
  SYNC_INTERVALS,
  type SettingsForm,
  type SettingsUpdate,
} from "./settings";

const base: SettingsForm = settingsForm(DEFAULT_SETTINGS);

describe("normalizeSettings", () => {
  it.each<[string, Partial<SettingsForm>, Partial<SettingsUpdate>]>([
    ["texts trimmed", { clientTitle: "  Home  ", commentDisplayName: "\tAnn " }, { clientTitle: "Home", commentDisplayName: "Ann" }],
    ["page size 0 takes the default", { defaultPageSize: 0 }, { defaultPageSize: 24 }],
    ["page size text takes the default", { defaultPageSize: "lots" }, { defaultPageSize: 24 }],
    ["page size as typed text", { defaultPageSize: "48" }, { defaultPageSize: 48 }],
    ["blank interval takes the default", { autoSyncIntervalMinutes: " " }, { autoSyncIntervalMinutes: 60 }],
    ["interval 0 takes the default", { autoUpdateIntervalMinutes: 0 }, { autoUpdateIntervalMinutes: 60 }],
    ["dismissal 0 stays 0", { installSuccessDismissSeconds: 0 }, { installSuccessDismissSeconds: 0 }],
    ["dismissal text takes 3", { installSuccessDismissSeconds: "x" }, { installSuccessDismissSeconds: 3 }],
    ["dismissal NaN takes 3", { installSuccessDismissSeconds: NaN }, { installSuccessDismissSeconds: 3 }],
    [
      "updates on: sync on with the smaller update interval",
      { autoUpdateEnabled: true, autoSyncEnabled: false, autoSyncIntervalMinutes: 1440, autoUpdateIntervalMinutes: 60 },
      { autoSyncEnabled: true, autoSyncIntervalMinutes: 60, autoUpdateIntervalMinutes: 60 },
    ],
    [
      "updates on: a shorter sync interval is kept",
      { autoUpdateEnabled: true, autoSyncIntervalMinutes: 15, autoUpdateIntervalMinutes: 720 },
      { autoSyncEnabled: true, autoSyncIntervalMinutes: 15 },
    ],
    [
      "updates on: intervals defaulted before the smaller is taken",
      { autoUpdateEnabled: true, autoSyncIntervalMinutes: 0, autoUpdateIntervalMinutes: 1440 },
      { autoSyncEnabled: true, autoSyncIntervalMinutes: 60 },
    ],
    [
      "updates off: sync left as chosen",
      { autoUpdateEnabled: false, autoSyncEnabled: false, autoSyncIntervalMinutes: 1440, autoUpdateIntervalMinutes: 5 },
      { autoSyncEnabled: false, autoSyncIntervalMinutes: 1440 },
    ],
  ])("%s", (_name, change, want) => {
    const got = normalizeSettings({ ...base, ...change });
    expect(got).toMatchObject(want);
    // Every member the service reads, and nothing else, so the body is never refused.
    expect(Object.keys(got).sort()).toEqual(Object.keys(base).sort());
  });
});

describe("settingsDirty", () => {
  const stored: ClientSettingsDTO = {
    ...DEFAULT_SETTINGS,
    clientTitle: "Home",
    lastAutoSyncAt: "2026-01-01T00:00:00Z",
    lastAutoSyncStatus: "success",
  };

  it.each<[string, Partial<SettingsForm>, boolean]>([
    ["the stored values", {}, false],
    ["only white space added around a text", { clientTitle: " Home " }, false],
    ["a number as text equal to the stored one", { defaultPageSize: "24" }, false],
    ["an interval emptied equals the default 60 stored", { autoSyncIntervalMinutes: "" }, false],
    ["a changed title", { clientTitle: "Office" }, true],
    ["a switch flipped", { syncOnStartup: true }, true],
    ["dismissal 0 against the stored 3", { installSuccessDismissSeconds: 0 }, true],
  ])("%s -> %s", (_name, change, want) => {
    expect(settingsDirty({ ...settingsForm(stored), ...change }, stored)).toBe(want);
  });
});

describe("changeSetting", () => {
  const off = settingsForm(DEFAULT_SETTINGS);
  const on: SettingsForm = { ...off, autoUpdateEnabled: true, autoSyncEnabled: true, autoSyncIntervalMinutes: 60 };

  // Each case: the stored form, the changes so far, the member set, and the changes after it.
  it.each<[string, SettingsForm, Partial<SettingsForm>, Partial<SettingsForm>, Partial<SettingsForm>]>([
    ["only the member set", off, {}, { defaultPageSize: 48 }, { defaultPageSize: 48 }],
    ["earlier changes kept", off, { clientTitle: "Home" }, { defaultPageSize: 48 }, { clientTitle: "Home", defaultPageSize: 48 }],
    [
      "updates switched on move automatic sync with them",
      { ...off, autoSyncIntervalMinutes: 1440 },
      {},
      { autoUpdateEnabled: true },
      { autoUpdateEnabled: true, autoSyncEnabled: true, autoSyncIntervalMinutes: 60 },
    ],
    [
      "a shorter update interval shortens the linked sync interval",
      on,
      {},
      { autoUpdateIntervalMinutes: 15 },
      { autoUpdateIntervalMinutes: 15, autoSyncIntervalMinutes: 15 },
    ],
    ["a linked sync left as it is is not a change", on, {}, { clientTitle: "Home" }, { clientTitle: "Home" }],
  ])("%s", (_name, stored, changes, set, want) => {
    const [key, value] = Object.entries(set)[0] as [keyof SettingsForm, never];
    expect(changeSetting(changes, stored, key, value)).toEqual(want);
  });
});

describe("choices", () => {
  it.each<[string, unknown, number | undefined, number[]]>([
    ["all intervals", 60, undefined, [...SYNC_INTERVALS]],
    ["limited to the update interval", 30, 60, [5, 15, 30, 60]],
    ["a stored value outside the list is offered", 90, undefined, [5, 15, 30, 60, 90, 360, 720, 1440]],
    ["text that is no number adds nothing", "x", 15, [5, 15]],
  ])("%s", (_name, current, max, want) => {
    expect(choices(SYNC_INTERVALS, current, max)).toEqual(want);
  });
});

