import i18n from "i18next";
import LanguageDetector from "i18next-browser-languagedetector";
import { initReactI18next } from "react-i18next";
import common from "./common";
import shell from "./shell";
import views from "./views";

// Chinese is the fallback; the choice comes from the stored choice, the browser's languages,
// then the page's lang attribute. Each area of the client keeps its texts in its own namespace.
export const LANGUAGES = ["zh", "en"] as const;
export type Language = (typeof LANGUAGES)[number];
export const LANGUAGE_KEY = "nimbro-appstore-language";

const namespaces: Record<string, { zh: object; en: object }> = { common, shell, ...views };
const resources = {
  zh: Object.fromEntries(Object.entries(namespaces).map(([ns, d]) => [ns, d.zh])),
  en: Object.fromEntries(Object.entries(namespaces).map(([ns, d]) => [ns, d.en])),
};

function syncPageLanguage(lng: string) {
  document.documentElement.lang = lng === "en" ? "en" : "zh-CN";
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
    interpolation: { escapeValue: false },
    detection: {
      order: ["localStorage", "navigator", "htmlTag"],
      lookupLocalStorage: LANGUAGE_KEY,
      caches: ["localStorage"],
    },
  });
syncPageLanguage(i18n.resolvedLanguage ?? "zh");
i18n.on("languageChanged", syncPageLanguage);

export function currentLanguage(): Language {
  return i18n.resolvedLanguage === "en" ? "en" : "zh";
}

export default i18n;
