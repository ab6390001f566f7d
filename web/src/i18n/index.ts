import i18n from "i18next";
import { initReactI18next, useTranslation } from "react-i18next";
import common from "./common";
import shell from "./shell";
import { LANGUAGE_KEY, LANGUAGES, type Language, supportedLanguage } from "./language";
import { startLanguage } from "./startLanguage";
import views from "./views";

// The page starts in the language found from the stored choice, the browser's languages, then
// the page's lang attribute (language.ts). Each area of the client keeps its texts in its own
// namespace.
export { LANGUAGE_KEY, LANGUAGES, type Language };

const namespaces: Record<string, { zh: object; en: object }> = { common, shell, ...views };
const resources = {
  zh: Object.fromEntries(Object.entries(namespaces).map(([ns, d]) => [ns, d.zh])),
  en: Object.fromEntries(Object.entries(namespaces).map(([ns, d]) => [ns, d.en])),
};

function syncPageLanguage(lng: string) {
  document.documentElement.lang = supportedLanguage(lng) === "en" ? "en" : "zh-CN";
}

void i18n.use(initReactI18next).init({
  resources,
  lng: startLanguage(),
  fallbackLng: "zh",
  supportedLngs: [...LANGUAGES],
  nonExplicitSupportedLngs: true,
  load: "languageOnly",
  ns: Object.keys(namespaces),
  defaultNS: "common",
  // Named although they are the defaults: a key is then never taken for natural-language text,
  // which spares a pattern test on each lookup.
  keySeparator: ".",
  nsSeparator: ":",
  interpolation: { escapeValue: false },
});
syncPageLanguage(i18n.resolvedLanguage ?? "zh");
i18n.on("languageChanged", syncPageLanguage);

/**
 * The selector's choice: stored, and the page changes to it. Only this choice is stored: a
 * language found in the browser is looked for there again on the next visit.
 */
export function chooseLanguage(lang: Language): void {
  try {
    localStorage.setItem(LANGUAGE_KEY, lang);
  } catch {
    // Without storage the page still changes; the next visit finds the language anew.
  }
  void i18n.changeLanguage(lang);
}

/** The page's language now. */
export function currentLanguage(): Language {
  return supportedLanguage(i18n.resolvedLanguage ?? i18n.language);
}

/** The page's language, rendering again when it changes. */
export function useLanguage(): Language {
  const { i18n: instance } = useTranslation();
  return supportedLanguage(instance.resolvedLanguage ?? instance.language);
}

export default i18n;
