import type { I18nText } from "../api/types";

// Localised catalogue texts are maps from language tag to text; each language has its order of
// tags, then the plain field.
const ORDER: Record<string, string[]> = {
  zh: ["zh-CN", "zh_Hans", "zh", "en"],
  en: ["en", "zh-CN", "zh_Hans", "zh"],
};

export function localized(map: I18nText | undefined, plain: string | undefined, lang: string): string {
  for (const tag of ORDER[lang === "en" ? "en" : "zh"]) {
    const v = map?.[tag];
    if (typeof v === "string" && v.trim() !== "") return v;
  }
  return plain ?? "";
}
