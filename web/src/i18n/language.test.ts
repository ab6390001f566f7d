import { afterEach, describe, expect, it, vi } from "vitest";
import { detectLanguage, LANGUAGE_KEY, supportedLanguage } from "./language";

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

describe("detectLanguage", () => {
  afterEach(() => vi.unstubAllGlobals());

  // The stored choice, the browser's languages and the page's lang; a storage that cannot be read
  // is taken for one that holds nothing.
  function page(stored: string | null | "unreadable", languages: string[], pageLang = "zh-CN") {
    const item = () => {
      if (stored === "unreadable") throw new Error("denied");
      return stored;
    };
    vi.stubGlobal("localStorage", { getItem: (key: string) => (key === LANGUAGE_KEY ? item() : null) });
    vi.stubGlobal("navigator", { languages, language: languages[0] });
    vi.stubGlobal("document", { documentElement: { lang: pageLang } });
  }

  it.each<[string, string | null | "unreadable", string[], string, string]>([
    ["the stored choice first", "en", ["zh-CN"], "zh-CN", "en"],
    ["a stored language the client lacks is passed over", "fr", ["en-GB"], "zh-CN", "en"],
    ["else the browser's first language of the client's", null, ["de-DE", "en-US", "zh-CN"], "zh-CN", "en"],
    ["Chinese in any form", null, ["zh-TW"], "en", "zh"],
    ["else the page's lang", null, ["de"], "en", "en"],
    ["an unreadable storage counts as none", "unreadable", ["en"], "zh-CN", "en"],
    ["else Chinese", null, [], "", "zh"],
  ])("%s", (_name, stored, languages, pageLang, want) => {
    page(stored, languages, pageLang);
    expect(detectLanguage()).toBe(want);
  });
});
