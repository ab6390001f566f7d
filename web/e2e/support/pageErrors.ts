import type { Page } from "@playwright/test";

export interface ScriptErrors {
  /** Errors that no code of the page caught. */
  uncaught: string[];
  /** Errors that the page's code logged (not the browser's own lines about a failed load). */
  logged: string[];
}

/** The page's script errors from now on. */
export function recordScriptErrors(page: Page): ScriptErrors {
  const errors: ScriptErrors = { uncaught: [], logged: [] };
  page.on("pageerror", (err) => errors.uncaught.push(err.message));
  page.on("console", (m) => {
    if (m.type() === "error" && !m.text().startsWith("Failed to load resource")) errors.logged.push(m.text());
  });
  return errors;
}
