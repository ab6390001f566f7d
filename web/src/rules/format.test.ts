import type { Language } from "../i18n/language";
import { describe, expect, it } from "vitest";
import { formatSize, formatTime, safeUrl, shortChecksum } from "./format";
import { localized } from "./localize";

// The browser's date formatter writes these (month, day, hour and minute, two digits each, 24 hours).
describe("formatTime", () => {
  const local = (...parts: [number, number, number, number, number]) =>
    new Date(parts[0], parts[1] - 1, parts[2], parts[3], parts[4]).toISOString();
  it.each<[string | undefined, Language, string]>([
    [local(2024, 1, 5, 0, 7), "zh", "01/05 00:07"],
    [local(2024, 1, 5, 0, 7), "en", "01/05, 00:07"],
    [local(2024, 12, 25, 23, 59), "zh", "12/25 23:59"],
    [local(2024, 12, 25, 23, 59), "en", "12/25, 23:59"],
    [local(2024, 7, 4, 12, 0), "en", "07/04, 12:00"],
    ["not a time", "zh", ""],
    ["", "en", ""],
    [undefined, "zh", ""],
  ])("%s %s", (value, lang, want) => expect(formatTime(value, lang)).toBe(want));
});

describe("formatSize", () => {
  it.each([
    [0, "0 B"],
    [1023, "1023 B"],
    [1024, "1.0 KB"],
    [1536, "1.5 KB"],
    [10 * 1024, "10 KB"],
    [5 * 1024 * 1024, "5.0 MB"],
    [3 * 1024 ** 4, "3072 GB"],
  ])("%d bytes", (n, want) => expect(formatSize(n)).toBe(want));
});

describe("safeUrl", () => {
  it.each([
    ["https://example.org/a.png", "https://example.org/a.png"],
    ["http://127.0.0.1:8000/x", "http://127.0.0.1:8000/x"],
    ["/api/client/v1/assets/1", "/api/client/v1/assets/1"],
    ["javascript:alert(1)", undefined],
    ["data:image/png;base64,AAAA", undefined],
    ["//evil.example/x", undefined],
    ["/\\evil.example", undefined],
    ["", undefined],
    ["not a url", undefined],
  ])("%s", (v, want) => expect(safeUrl(v)).toBe(want));
});

describe("localized", () => {
  const map = { en: "Notes", "zh-CN": "笔记" };
  it.each<[Record<string, string> | undefined, string, Language, string]>([
    [map, "plain", "zh", "笔记"],
    [map, "plain", "en", "Notes"],
    [{ zh_Hans: "简体" }, "plain", "en", "简体"],
    [{ en: " " }, "plain", "en", "plain"],
    [undefined, "plain", "zh", "plain"],
  ])("%j %s %s", (m, plain, lang, want) => expect(localized(m, plain, lang)).toBe(want));
});

it("shortChecksum keeps the first 16 characters", () => {
  expect(shortChecksum("9f86d081884c7d659a2feaa0c55ad015")).toBe("9f86d081884c7d65");
});
