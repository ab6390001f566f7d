import { describe, expect, it } from "vitest";
import { compareVersions } from "./version";

describe("compareVersions", () => {
  it.each([
    ["1.0.0", "1.0.1", -1],
    ["1.10", "1.9", 1],
    ["v1.2", "1.2.0", 0],
    ["V0.1.31", "0.1.31", 0],
    [" 0.2 ", "0.1.31", 1],
    ["0.1.31+build7", "0.1.31", 0],
    ["1.0.0-beta", "1.0.0", 0],
    ["1", "1.0.0.0", 0],
    ["007", "7", 0],
    ["12345678901234567890", "12345678901234567891", -1],
    ["", "1.0", 0],
    ["1.0", "", 0],
    ["1.0a", "1.0a", 0],
    ["1.0a", "1.0b", -1],
    ["build10", "build9", 1],
    ["Beta2", "beta10", -1],
  ])("%s vs %s", (a, b, want) => {
    expect(Math.sign(compareVersions(a, b))).toBe(want);
    expect(Math.sign(compareVersions(b, a))).toBe(-want || 0);
  });
});
