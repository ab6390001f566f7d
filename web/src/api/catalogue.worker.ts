// Fetches the catalogue's pages one after the other from the page it is given, away from the
// page's own thread: the next page is asked for as soon as one has arrived, even while the page
// is busy drawing the last. Each answer (or the failure that ends the load) is posted in order;
// a load started held keeps what has arrived until it is released, so that the page takes the
// pages only when it is ready for them, while they are fetched meanwhile, and then all of them
// in one message.
import { ApiError } from "./client";
import { fetchPage, isLastPage } from "./cataloguePages";
import type { AppsPage } from "./types";

export type PageMessage =
  | { page: number; answer: AppsPage }
  | { page: number; failure: { status: number; code: string; message: string; details: unknown } }
  | { page: number; networkFailure: string };

/** What the page tells the worker: start at a page (held or not), or release the held pages. */
export type WorkerCommand = { from: number; held: boolean } | { release: true };

let held = false;
const arrived: PageMessage[] = [];

function flush() {
  if (!held && arrived.length > 0) self.postMessage(arrived.splice(0));
}

function post(message: PageMessage) {
  arrived.push(message);
  flush();
}

async function fetchFrom(from: number) {
  for (let page = from; ; page++) {
    let answer: AppsPage;
    try {
      answer = await fetchPage(page);
    } catch (err) {
      if (err instanceof ApiError) {
        post({ page, failure: { status: err.status, code: err.code, message: err.message, details: err.details } });
      } else {
        post({ page, networkFailure: err instanceof Error ? err.message : String(err) });
      }
      return;
    }
    post({ page, answer });
    if (isLastPage(page, answer)) return;
  }
}

self.onmessage = ({ data }: MessageEvent<WorkerCommand>) => {
  if ("release" in data) {
    held = false;
    flush();
    return;
  }
  held = data.held;
  void fetchFrom(data.from);
};
