// Fetches the catalogue's pages one after the other from the page it is given, away from the
// page's own thread: the next page is asked for as soon as one has arrived, even while the page
// is busy drawing the last. Each answer (or the failure that ends the load) is posted in order.
import { ApiError } from "./client";
import { fetchPage, isLastPage } from "./cataloguePages";
import type { AppsPage } from "./types";

export type PageMessage =
  | { page: number; answer: AppsPage }
  | { page: number; failure: { status: number; code: string; message: string; details: unknown } }
  | { page: number; networkFailure: string };

const post = (message: PageMessage) => self.postMessage(message);

self.onmessage = async ({ data: from }: MessageEvent<number>) => {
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
};
