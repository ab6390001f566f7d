import { describe, expect, it } from "vitest";
import { earlyRequest } from "./early";

describe("earlyRequest", () => {
  it("the first take gets the answer sent early; later takes ask again", async () => {
    let asked = 0;
    const req = earlyRequest(async () => ++asked);
    void req.send();
    expect(asked).toBe(1);
    await expect(req.take()).resolves.toBe(1);
    await expect(req.take()).resolves.toBe(2);
    expect(asked).toBe(2);
  });

  it("without an early send, a take asks", async () => {
    const req = earlyRequest(async () => "fresh");
    await expect(req.take()).resolves.toBe("fresh");
  });

  it("a failure before the take is not unhandled and reaches the take", async () => {
    const unhandled: unknown[] = [];
    const note = (reason: unknown) => unhandled.push(reason);
    process.on("unhandledRejection", note);
    try {
      const req = earlyRequest(() => Promise.reject(new Error("down")));
      void req.send();
      // Let the rejection settle before anything takes it.
      await new Promise((resolve) => setImmediate(resolve));
      await expect(req.take()).rejects.toThrow("down");
      expect(unhandled).toEqual([]);
    } finally {
      process.off("unhandledRejection", note);
    }
  });
});

describe("earlyRequest with a consumer of its answer", () => {
  it("hands a success that no take has claimed to the consumer; a later take asks again", async () => {
    let asked = 0;
    const used: number[] = [];
    const req = earlyRequest(async () => ++asked);
    await req.send((answer) => used.push(answer));
    await Promise.resolve();
    expect(used).toEqual([1]);
    await expect(req.take()).resolves.toBe(2);
  });

  it("a take before the answer keeps it: the consumer gets nothing and nothing is asked twice", async () => {
    let asked = 0;
    const used: number[] = [];
    const req = earlyRequest(async () => ++asked);
    void req.send((answer) => used.push(answer));
    await expect(req.take()).resolves.toBe(1);
    await Promise.resolve();
    expect(used).toEqual([]);
    expect(asked).toBe(1);
  });

  it("a failure stays for the take", async () => {
    const used: unknown[] = [];
    const req = earlyRequest(() => Promise.reject(new Error("down")));
    void req.send((answer) => used.push(answer));
    await new Promise((resolve) => setImmediate(resolve));
    expect(used).toEqual([]);
    await expect(req.take()).rejects.toThrow("down");
  });

  it("takeSent gives the answer sent early once, else nothing; both work taken off the request", async () => {
    let asked = 0;
    const { send, take, takeSent } = earlyRequest(async () => ++asked);
    expect(takeSent()).toBeUndefined();
    void send();
    await expect(takeSent()).resolves.toBe(1);
    expect(takeSent()).toBeUndefined();
    await expect(take()).resolves.toBe(2);
  });

  it("what is chained on the request as it is sent runs before the answer goes to use", async () => {
    const events: string[] = [];
    const req = earlyRequest(async () => "me");
    await req.send(() => events.push("stored")).then(() => events.push("next calls"));
    await new Promise((resolve) => setImmediate(resolve));
    expect(events).toEqual(["next calls", "stored"]);
  });
});
