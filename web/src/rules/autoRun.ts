// The scheduler's summary of its last automatic sync or update, as the settings carry it: a state
// and the service's own message. The page tells the parts of the message in its words.
import { platformFailure } from "./platformError";

export type AutoRunNote =
  | { key: "syncFailed"; count: number }
  | { key: "syncError" }
  | { key: "updateFailed" }
  | { key: "updatePartial" }
  | { key: "updateError" }
  | { key: "platformUnreachable" }
  | { key: "passwordRequired"; count: number };

const SYNC_FAILED = /^(\d+) source syncs failed$/;
// Appended to an update run's message, after "; ", when protected apps were left out.
const PASSWORD_REQUIRED = /(?:^|; )(\d+) application updates require an install password and must be installed manually$/;
const UPDATE_TEXTS: Record<string, AutoRunNote> = {
  "automatic update queue failed": { key: "updateFailed" },
  "some applications could not be updated": { key: "updatePartial" },
};

/** The notes of an automatic sync's message: the failed count, or that it ran into an error. */
export function autoSyncNotes(message: string): AutoRunNote[] {
  const text = message.trim();
  if (text === "") return [];
  const failed = SYNC_FAILED.exec(text);
  return [failed ? { key: "syncFailed", count: Number(failed[1]) } : { key: "syncError" }];
}

/** The notes of an automatic update's message: what went wrong, then the apps left for a manual install. */
export function autoUpdateNotes(message: string): AutoRunNote[] {
  const text = message.trim();
  const password = PASSWORD_REQUIRED.exec(text);
  const rest = password ? text.slice(0, password.index) : text;
  const notes: AutoRunNote[] = [];
  if (rest !== "") notes.push(UPDATE_TEXTS[rest] ?? updateError(rest));
  if (password) notes.push({ key: "passwordRequired", count: Number(password[1]) });
  return notes;
}

// A run that failed before its first install: often the platform, asked for the installed apps.
function updateError(text: string): AutoRunNote {
  return platformFailure(text) === "unreachable" ? { key: "platformUnreachable" } : { key: "updateError" };
}
