import { describe, expect, it } from "vitest";
import { platformFailure } from "./platformError";

describe("platformFailure", () => {
  it.each([
    ["platform gateway unix:/tmp/x/pm.sock was not ready before the deadline", "unreachable"],
    ["unavailable: failed to connect to all addresses", "unreachable"],
    ["deadline exceeded", "unreachable"],
    ["Deadline Exceeded: install took too long", "unreachable"],
    ["invalid argument: package id is empty", "failed"],
    ["permission denied", "failed"],
    ["task INSTALL_ERR: disk full", "failed"],
    ["", "failed"],
  ])("%j -> %s", (text, want) => {
    expect(platformFailure(text)).toBe(want);
  });
});
