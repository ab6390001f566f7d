// The pages of one catalogue load, read in order. The first is fetched here, at once (the page's
// first load sent it already: firstPageRequest); a worker fetches the rest one after the other
// (catalogue.worker.ts), so that the page's own work never holds up the next request. With
// `ready`, the worker keeps the pages it has fetched until `ready` resolves: taking them costs
// the page's thread time that it needs for other work first. Where workers are missing, every
// page is fetched here.
import { ApiError } from "./client";
import { fetchPage, isLastPage } from "./cataloguePages";
import { earlyRequest } from "./early";
import type { PageMessage, WorkerCommand } from "./catalogue.worker";
import type { AppsPage } from "./types";

export interface PageReader {
  (page: number): Promise<AppsPage>;
  /** This page's answer (or failure) has arrived and waits to be read. */
  arrived(page: number): boolean;
}

/** The first page of the page's first load, sent as soon as auth/me has answered (startFirstLoad). */
export const firstPageRequest = earlyRequest(() => fetchPage(1));

const startWorker = () => new Worker(new URL("./catalogue.worker.ts", import.meta.url), { type: "module" });
let spare: Worker | undefined;

/** Starts the worker of the next load now, so that its start overlaps the calls before it. */
export function prepareCatalogueReader(): void {
  if (typeof Worker !== "undefined") spare ??= startWorker();
}

export function catalogueReader(signal: AbortSignal, ready?: Promise<void>): PageReader {
  const firstPage = () => firstPageRequest.takeSent() ?? fetchPage(1, signal);
  if (typeof Worker === "undefined") {
    const read = (page: number) => (page === 1 ? firstPage() : fetchPage(page, signal));
    return Object.assign(read, { arrived: () => false });
  }
  const worker = spare ?? startWorker();
  spare = undefined;
  const stop = () => worker.terminate();
  const command = (c: WorkerCommand) => worker.postMessage(c);

  let started = false;
  const arrived = new Map<number, PageMessage>();
  const waiting = new Map<number, { wake(message: PageMessage): void; fail(reason: unknown): void }>();
  signal.addEventListener(
    "abort",
    () => {
      stop();
      for (const { fail } of waiting.values()) fail(signal.reason);
      waiting.clear();
    },
    { once: true },
  );
  // Set when the worker could not run: every page asked for from then on fails with it.
  let broken: string | undefined;

  const take = (message: PageMessage) => {
    // After a failure or the last page the worker has ended its work.
    if (!("answer" in message) || isLastPage(message.page, message.answer)) stop();
    const waiter = waiting.get(message.page);
    if (!waiter) return void arrived.set(message.page, message);
    waiting.delete(message.page);
    waiter.wake(message);
  };
  worker.onmessage = ({ data }: MessageEvent<PageMessage[]>) => data.forEach(take);
  worker.onerror = (e) => {
    e.preventDefault();
    stop();
    broken = e.message || "the catalogue could not be loaded";
    for (const [page, { wake }] of waiting) wake({ page, networkFailure: broken });
    waiting.clear();
  };

  const fromWorker = (page: number) => {
    if (!started) {
      started = true;
      command({ from: page, held: ready !== undefined });
      void ready?.then(() => command({ release: true }));
    }
    return new Promise<PageMessage>((resolve, reject) => {
      if (signal.aborted) return reject(signal.reason);
      const message = arrived.get(page);
      if (message) {
        arrived.delete(page);
        return resolve(message);
      }
      if (broken !== undefined) return resolve({ page, networkFailure: broken });
      waiting.set(page, { wake: resolve, fail: reject });
    });
  };

  const read = async (page: number): Promise<AppsPage> => {
    if (page === 1) {
      try {
        const answer = await firstPage();
        if (isLastPage(page, answer)) stop();
        return answer;
      } catch (err) {
        stop();
        throw err;
      }
    }
    const message = await fromWorker(page);
    if ("answer" in message) return message.answer;
    if ("failure" in message) {
      const f = message.failure;
      throw new ApiError(f.status, f.code, f.message, f.details);
    }
    throw new TypeError(message.networkFailure);
  };
  return Object.assign(read, { arrived: (page: number) => arrived.has(page) });
}
