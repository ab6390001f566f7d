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
