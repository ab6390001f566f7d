import { describe, expect, it } from "vitest";
import { coalesce } from "./coalesce";

// A load that ends when the test says so; `started` counts the loads begun.
function loads(fail = false) {
  const ends: (() => void)[] = [];
  let started = 0;
  const load = () =>
    new Promise<void>((resolve, reject) => {
      started++;
      ends.push(() => (fail ? reject(new Error("refused")) : resolve()));
    });
  const endNext = async () => {
    ends.shift()!();
    // The load's settling, then the next load's start, run as microtasks.
    for (let i = 0; i < 5; i++) await Promise.resolve();
  };
  return { load, endNext, started: () => started, open: () => ends.length };
}

describe("coalesce", () => {
  it.each<[string, number, boolean]>([
    ["one event", 1, false],
    ["two events", 2, false],
    ["a burst of 1,000 events", 1000, false],
    ["a burst whose loads fail", 1000, true],
  ])("%s while nothing loads: one load at once, one more after it at most", async (_name, events, fail) => {
    const l = loads(fail);
    const ask = coalesce(l.load);
    for (let i = 0; i < events; i++) ask();
    expect([l.started(), l.open()]).toEqual([1, 1]);
    await l.endNext();
    expect(l.started()).toBe(events > 1 ? 2 : 1);
    if (events > 1) await l.endNext();
    expect(l.open()).toBe(0);
    // Quiet again: the next event loads at once.
    ask();
    expect(l.started()).toBe(events > 1 ? 3 : 2);
  });

  it("steady events: each load is followed by one that starts after the events told during it", async () => {
    const l = loads();
    const ask = coalesce(l.load);
    ask();
    for (let round = 0; round < 5; round++) {
      ask();
      ask();
      expect(l.open()).toBe(1);
      await l.endNext();
      expect(l.started()).toBe(round + 2);
    }
    await l.endNext();
    expect(l.open()).toBe(0);
  });
});
