import { afterEach, beforeEach, expect, it, vi } from "vitest";
import type { PageMessage, WorkerCommand } from "./catalogue.worker";

// The worker's module run in this process: `self` is a stand-in whose posts are recorded, and
// fetch answers pages 1 to 4 of a catalogue of 350 apps, each once the test lets it.
let posted: PageMessage[][];
let command: (c: WorkerCommand) => void;
let pending: (() => void)[];
let asked: number[];

beforeEach(async () => {
  vi.resetModules();
  posted = [];
  asked = [];
  pending = [];
  const self = { postMessage: (m: PageMessage[]) => posted.push(m), onmessage: null as unknown };
  vi.stubGlobal("self", self);
  vi.stubGlobal("fetch", (url: string) => {
    const page = Number(new URL(url, "http://x").searchParams.get("page"));
    asked.push(page);
    const body = {
      apps: Array.from({ length: page < 4 ? 100 : 50 }, (_, i) => ({ id: (page - 1) * 100 + i + 1 })),
      pagination: { page, pageSize: 100, totalItems: 350, totalPages: 4 },
    };
    return new Promise<Response>((resolve) => pending.push(() => resolve(new Response(JSON.stringify(body)))));
  });
  await import("./catalogue.worker");
  command = (c) => (self.onmessage as (e: { data: WorkerCommand }) => void)({ data: c });
});

afterEach(() => vi.unstubAllGlobals());

// Waits until `check` holds (a limit that only catches a hang).
const until = (check: () => void) => vi.waitFor(check, { timeout: 60_000, interval: 5 });

// Waits for the worker to ask for its next page, and answers it.
async function arrive() {
  await until(() => expect(pending).toHaveLength(1));
  pending.shift()!();
}

// The pages posted, one list a message.
const pages = () => posted.map((message) => message.map((m) => m.page));

it("a load that is not held posts each page as it arrives, until the last", async () => {
  command({ from: 3, held: false });
  await arrive();
  await until(() => expect(pages()).toEqual([[3]]));
  await arrive();
  await until(() => expect(pages()).toEqual([[3], [4]]));
  expect(asked).toEqual([3, 4]);
});

it("a held load fetches on, keeps the pages until released, then posts them in order in one message", async () => {
  command({ from: 2, held: true });
  await arrive();
  // The next page is asked for once the last has been taken: pages 2 and 3 are kept, not posted.
  await arrive();
  await until(() => expect(pending).toHaveLength(1));
  expect(asked).toEqual([2, 3, 4]);
  expect(posted).toEqual([]);
  command({ release: true });
  await until(() => expect(pages()).toEqual([[2, 3]]));
  expect(posted.flat().every((m) => "answer" in m)).toBe(true);
});

it("after the release, later pages are posted as they arrive", async () => {
  command({ from: 1, held: true });
  await arrive();
  // Page 2 is asked for once page 1 has been taken and kept.
  await until(() => expect(pending).toHaveLength(1));
  expect(posted).toEqual([]);
  command({ release: true });
  expect(pages()).toEqual([[1]]);
  await arrive();
  await until(() => expect(pages()).toEqual([[1], [2]]));
});
