// The client's two languages, and the one way a language tag (detected, stored or the page's)
// maps to them: every text, date and localised catalogue text follows it.
export const LANGUAGES = ["zh", "en"] as const;
export type Language = (typeof LANGUAGES)[number];

/** Where the language chosen with the selector is stored. */
export const LANGUAGE_KEY = "nimbro-appstore-language";

const primary = (tag: string | undefined) => (tag ?? "").trim().toLowerCase().split(/[-_]/)[0];

/** English for any "en" tag ("en", "en-US", "en_GB"), else Chinese, the fallback. */
export function supportedLanguage(tag: string | undefined): Language {
  return primary(tag) === "en" ? "en" : "zh";
}

function storedChoice(): string | undefined {
  try {
    return localStorage.getItem(LANGUAGE_KEY) ?? undefined;
  } catch {
    return undefined;
  }
}

/**
 * The page's language at its start: the stored choice, else the browser's languages in their
 * order, else the page's "lang"; the first of these that is one of the client's, else Chinese.
 */
export function detectLanguage(): Language {
  const tags = [storedChoice(), ...(navigator.languages ?? []), navigator.language, document.documentElement.lang];
  const own = tags.map(primary).find((p): p is Language => (LANGUAGES as readonly string[]).includes(p));
  return own ?? "zh";
}
