import type { I18nText } from "../api/types";
import type { Language } from "../i18n/language";

// Localised catalogue texts are maps from language tag to text; each language has its order of
// tags, then the plain field.
const ORDER: Record<Language, string[]> = {
  zh: ["zh-CN", "zh_Hans", "zh", "en"],
  en: ["en", "zh-CN", "zh_Hans", "zh"],
};

export function localized(map: I18nText | undefined, plain: string | undefined, lang: Language): string {
  for (const tag of ORDER[lang]) {
    const v = map?.[tag];
    if (typeof v === "string" && v.trim() !== "") return v;
  }
  return plain ?? "";
}
