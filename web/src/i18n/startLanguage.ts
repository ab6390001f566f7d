// The page's language, found once at its start. Its first read of the browser's storage and
// languages is a slow synchronous call (tens of ms in a new browser profile), so the page's early
// entry has it found in a task of its own, after its first calls have gone out and while the rest
// of the page's code is still being compiled; whoever needs it first finds it.
import { detectLanguage, type Language } from "./language";

let found: Language | undefined;

export function startLanguage(): Language {
  found ??= detectLanguage();
  return found;
}
