// The page's notices: info and success close by themselves after 3200 ms, errors stay until they
// are closed. The shell shows them in its dock, where they cover nothing of the page.
import { useSyncExternalStore } from "react";

export type NoticeTone = "info" | "success" | "error";

export interface Notice {
  id: number;
  tone: NoticeTone;
  message: string;
}

/** Each notice is answered with its id, by which it can be closed before its time. */
export interface Notify {
  info(message: string): number;
  success(message: string): number;
  /** Error notices stay until dismissed. */
  error(message: string): number;
  dismiss(id: number): void;
}

export const NOTICE_CLOSE_MS = 3200;

let notices: Notice[] = [];
let nextId = 1;
const listeners = new Set<() => void>();

function set(next: Notice[]) {
  notices = next;
  listeners.forEach((l) => l());
}

export function dismissNotice(id: number): void {
  if (notices.some((n) => n.id === id)) set(notices.filter((n) => n.id !== id));
}

function show(tone: NoticeTone, message: string) {
  const id = nextId++;
  set([...notices, { id, tone, message }]);
  if (tone !== "error") window.setTimeout(() => dismissNotice(id), NOTICE_CLOSE_MS);
  return id;
}

export const notify: Notify = {
  info: (message) => show("info", message),
  success: (message) => show("success", message),
  error: (message) => show("error", message),
  dismiss: dismissNotice,
};

function subscribe(listener: () => void) {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

export function useNotices(): Notice[] {
  return useSyncExternalStore(subscribe, () => notices);
}
