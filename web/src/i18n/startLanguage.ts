// The page's language, found once at its start. The page's early entry imports this module, so
// that it runs while the rest of the page's code is still being compiled: the first read of the
// browser's storage, which it makes, takes a while.
import { detectLanguage } from "./language";

export const startLanguage = detectLanguage();
