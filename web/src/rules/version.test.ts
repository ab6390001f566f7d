import { readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";
import { compareVersions } from "./version";

// The table is the service's too (its C++ tests read the same file).
const shared: { cases: { a: string; b: string; order: number }[] } = JSON.parse(
  readFileSync(new URL("./cases/version-order.json", import.meta.url), "utf8"),
);

describe("compareVersions", () => {
  it.each(shared.cases.map((c) => [c.a, c.b, c.order] as const))("%j vs %j", (a, b, want) => {
    expect(Math.sign(compareVersions(a, b))).toBe(want);
    expect(Math.sign(compareVersions(b, a))).toBe(-want || 0);
  });
});
