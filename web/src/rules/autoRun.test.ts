import { describe, expect, it } from "vitest";
import settings from "../i18n/settings";
import { type AutoRunNote, autoSyncNotes, autoUpdateNotes } from "./autoRun";

const PASSWORD = (n: number) => `${n} application updates require an install password and must be installed manually`;

// The messages as the scheduler records them.
const SYNC: [string, AutoRunNote[]][] = [
  ["", []],
  ["2 source syncs failed", [{ key: "syncFailed", count: 2 }]],
  ["1 source syncs failed", [{ key: "syncFailed", count: 1 }]],
  ["list sources: database is locked", [{ key: "syncError" }]],
];
const UPDATE: [string, AutoRunNote[]][] = [
  ["", []],
  [PASSWORD(1), [{ key: "passwordRequired", count: 1 }]],
  ["automatic update queue failed", [{ key: "updateFailed" }]],
  [`some applications could not be updated; ${PASSWORD(3)}`, [{ key: "updatePartial" }, { key: "passwordRequired", count: 3 }]],
  ["platform gateway unix:/run/x.sock was not ready before the deadline", [{ key: "platformUnreachable" }]],
  [`load cached apps: disk I/O error; ${PASSWORD(2)}`, [{ key: "updateError" }, { key: "passwordRequired", count: 2 }]],
  // The count is the service's only when the words are its own, at the end.
  [`${PASSWORD(2)} later`, [{ key: "updateError" }]],
];

describe("autoSyncNotes", () => {
  it.each(SYNC)("%j", (message, want) => expect(autoSyncNotes(message)).toEqual(want));
});

describe("autoUpdateNotes", () => {
  it.each(UPDATE)("%j", (message, want) => expect(autoUpdateNotes(message)).toEqual(want));
});

it("every note has a text in both languages", () => {
  const keys = new Set([...SYNC, ...UPDATE].flatMap(([, notes]) => notes.map((n) => n.key)));
  for (const lang of [settings.zh, settings.en]) {
    const texts = Object.keys(lang.lastRun).map((k) => k.replace(/_(one|other)$/, ""));
    for (const key of keys) expect(texts).toContain(key);
  }
});
