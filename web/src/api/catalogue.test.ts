import { describe, expect, it } from "vitest";
import type { AppsPage, SourceAppDTO } from "../api/types";
import { catalogueRetryDelay, fetchCatalogue, showsAfterPage } from "./catalogue";

function apps(n: number, from = 0): SourceAppDTO[] {
  return Array.from({ length: n }, (_, i) => ({ id: from + i + 1 }) as SourceAppDTO);
}

describe("fetchCatalogue", () => {
  it.each<[string, (page: number) => AppsPage, number[], number]>([
    [
      "250 apps in pages 1 to 3",
      (p) => ({
        apps: apps(p < 3 ? 100 : 50, (p - 1) * 100),
        pagination: { page: p, pageSize: 100, totalItems: 250, totalPages: 3 },
      }),
      [1, 2, 3],
      250,
    ],
    ["no pagination ends after the first page", () => ({ apps: apps(100) }), [1], 100],
    [
      "an empty page ends it although totalPages is larger",
      (p) => ({
        apps: p === 1 ? apps(100) : [],
        pagination: { page: p, pageSize: 100, totalItems: 900, totalPages: 9 },
      }),
      [1, 2],
      100,
    ],
  ])("%s", async (_name, answer, pages, count) => {
    const asked: number[] = [];
    const got = await fetchCatalogue(async (p) => {
      asked.push(p);
      return answer(p);
    });
    expect(asked).toEqual(pages);
    expect(got).toHaveLength(count);
  });
});

it("each page but the last is shown as it arrives, before the next one is asked for", async () => {
  const events: string[] = [];
  await fetchCatalogue(
    async (p) => {
      events.push(`ask ${p}`);
      return {
        apps: apps(p < 3 ? 100 : 50, (p - 1) * 100),
        pagination: { page: p, pageSize: 100, totalItems: 250, totalPages: 3 },
      };
    },
    (sofar) => events.push(`show ${sofar.length}`),
  );
  expect(events).toEqual(["ask 1", "show 100", "ask 2", "show 200", "ask 3"]);
});

it("retries grow and are bounded", () => {
  const delays = [0, 1, 2, 3, 10].map(catalogueRetryDelay);
  expect(delays).toEqual([1000, 2000, 4000, 8000, 30000]);
});

it("a first load shows the list after pages 1, 4, 16 and so on", () => {
  const shown = Array.from({ length: 100 }, (_, i) => i + 1).filter(showsAfterPage);
  expect(shown).toEqual([1, 4, 16, 64]);
});
