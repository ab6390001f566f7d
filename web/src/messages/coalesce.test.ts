import { describe, expect, it } from "vitest";
import { coalesce } from "./coalesce";

// A list with one load at a time, as the query library keeps it: `start` joins the load under way
// or begins one; `begin` is a load that something else begins (Refresh, the view's first load)
// and `replace` one that replaces the load under way (a send). A load ends when the test says so;
// the list is idle again before anything that waits for the load goes on. `started` counts the
// loads begun.
function list(fail = false) {
  type Load = { promise: Promise<void>; end: () => void; cancel: () => void };
  const ends: Load[] = [];
  let current: Load | undefined;
  let started = 0;
  const begin = () => {
    started++;
    let settle!: (ok: boolean) => void;
    const load = {
      promise: new Promise<void>((resolve, reject) => {
        settle = (ok) => (ok ? resolve() : reject(new Error("refused")));
      }),
      end: () => {
        if (current === load) current = undefined;
        settle(!fail);
      },
      cancel: () => settle(false),
    };
    current = load;
    ends.push(load);
    return load.promise;
  };
  const settleSoon = async () => {
    // The load's settling, then the next load's start, run as microtasks.
    for (let i = 0; i < 6; i++) await Promise.resolve();
  };
  return {
    loads: { start: () => current?.promise ?? begin(), underWay: () => current?.promise },
    begin,
    replace: async () => {
      const old = current!;
      ends.splice(ends.indexOf(old), 1);
      begin();
      old.cancel();
      await settleSoon();
    },
    endNext: async () => {
      ends.shift()!.end();
      await settleSoon();
    },
    started: () => started,
    open: () => ends.length,
  };
}

describe("coalesce", () => {
  it.each<[string, number, boolean]>([
    ["one event", 1, false],
    ["two events", 2, false],
    ["a burst of 1,000 events", 1000, false],
    ["a burst whose loads fail", 1000, true],
  ])("%s while nothing loads: one load at once, one more after it at most", async (_name, events, fail) => {
    const l = list(fail);
    const ask = coalesce(l.loads);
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
    const l = list();
    const ask = coalesce(l.loads);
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

  it.each<[string, number]>([
    ["one event", 1],
    ["a burst of 1,000 events", 1000],
  ])("%s during a load begun elsewhere: one load after it, not joined to it", async (_name, events) => {
    const l = list();
    const ask = coalesce(l.loads);
    void l.begin();
    for (let i = 0; i < events; i++) ask();
    expect([l.started(), l.open()]).toEqual([1, 1]);
    await l.endNext();
    expect([l.started(), l.open()]).toEqual([2, 1]);
    await l.endNext();
    expect([l.started(), l.open()]).toEqual([2, 0]);
  });

  it("a load begun elsewhere after an event, once the one under way ends, is joined", async () => {
    const l = list();
    const ask = coalesce(l.loads);
    ask();
    ask();
    // The first load ends and something else begins one before the coalescing goes on: that one
    // began after the event, so it is enough.
    l.loads.underWay()!.then(() => l.begin());
    await l.endNext();
    expect([l.started(), l.open()]).toEqual([2, 1]);
    await l.endNext();
    expect([l.started(), l.open()]).toEqual([2, 0]);
  });

  it("a send that replaces the load under way: events before it need no more, events after it one more", async () => {
    const l = list();
    const ask = coalesce(l.loads);
    ask();
    ask();
    await l.replace();
    // The replacing load began after the event: it is joined, not followed.
    expect([l.started(), l.open()]).toEqual([2, 1]);
    ask();
    await l.endNext();
    expect([l.started(), l.open()]).toEqual([3, 1]);
    await l.endNext();
    expect([l.started(), l.open()]).toEqual([3, 0]);
  });
});
