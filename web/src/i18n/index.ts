import i18n from "i18next";
import LanguageDetector from "i18next-browser-languagedetector";
import { initReactI18next, useTranslation } from "react-i18next";
import common from "./common";
import shell from "./shell";
import { LANGUAGES, type Language, supportedLanguage } from "./language";
import views from "./views";

// Chinese is the fallback; the choice comes from the stored choice, the browser's languages,
// then the page's lang attribute. Each area of the client keeps its texts in its own namespace.
export { LANGUAGES, type Language };
export const LANGUAGE_KEY = "nimbro-appstore-language";

const namespaces: Record<string, { zh: object; en: object }> = { common, shell, ...views };
const resources = {
  zh: Object.fromEntries(Object.entries(namespaces).map(([ns, d]) => [ns, d.zh])),
  en: Object.fromEntries(Object.entries(namespaces).map(([ns, d]) => [ns, d.en])),
};

function syncPageLanguage(lng: string) {
  document.documentElement.lang = supportedLanguage(lng) === "en" ? "en" : "zh-CN";
}

void i18n
  .use(LanguageDetector)
  .use(initReactI18next)
  .init({
    resources,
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
    detection: {
      order: ["localStorage", "navigator", "htmlTag"],
      lookupLocalStorage: LANGUAGE_KEY,
      // Only a choice made with the selector is stored (chooseLanguage): a language found in the
      // browser is looked for there again on the next visit, so that it follows the browser.
      caches: [],
    },
  });
syncPageLanguage(i18n.resolvedLanguage ?? "zh");
i18n.on("languageChanged", syncPageLanguage);

/** The selector's choice: stored, and the page changes to it. */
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
