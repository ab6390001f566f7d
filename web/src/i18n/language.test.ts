import { describe, expect, it } from "vitest";
import { supportedLanguage } from "./language";

describe("supportedLanguage", () => {
  it.each<[string | undefined, string]>([
    ["en", "en"],
    ["en-US", "en"],
    ["EN-gb", "en"],
    ["en_GB", "en"],
    ["zh", "zh"],
    ["zh-CN", "zh"],
    ["zh-Hant-TW", "zh"],
    ["fr-FR", "zh"],
    ["eng", "zh"],
    ["", "zh"],
    [undefined, "zh"],
  ])("%j -> %s", (tag, want) => {
    expect(supportedLanguage(tag)).toBe(want);
  });
});
