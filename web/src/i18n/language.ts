// The client's two languages, and the one way a language tag (detected, stored or the page's)
// maps to them: every text, date and localised catalogue text follows it.
export const LANGUAGES = ["zh", "en"] as const;
export type Language = (typeof LANGUAGES)[number];

/** English for any "en" tag ("en", "en-US", "en_GB"), else Chinese, the fallback. */
export function supportedLanguage(tag: string | undefined): Language {
  const primary = (tag ?? "").trim().toLowerCase().split(/[-_]/)[0];
  return primary === "en" ? "en" : "zh";
}
