import { expect, type Page } from "@playwright/test";
import { mkdirSync } from "node:fs";
import path from "node:path";
import { SCREENSHOT_DIR } from "./paths";
import { settled } from "./settled";
import { expectNoA11yViolations, pageLanguage, switchLanguage } from "./snap";

/**
 * The page as a phone (390x844, in both languages) and in forced colours (the light and the dark
 * of them) shows it, beside what snap shows: screenshots build/e2e-screenshots/phone-<name>-<lang>.png
 * and forced-<name>-<scheme>.png, each taken once the page has settled and checked by axe-core. `ready` brings the state back after
 * the reload of a language switch. The page ends at 1280x800, without forced colours, in the
 * language it had.
 */
export async function phoneAndForcedLooks(page: Page, name: string, ready: (page: Page) => Promise<void>) {
  mkdirSync(SCREENSHOT_DIR, { recursive: true });
  const first = await pageLanguage(page);
  const second = first === "zh" ? "en" : "zh";
  await page.setViewportSize({ width: 390, height: 844 });
  for (const lang of [first, second] as const) {
    await switchLanguage(page, lang, ready);
    await settled(page);
    await page.screenshot({ path: path.join(SCREENSHOT_DIR, `phone-${name}-${lang}.png`), animations: "disabled" });
    await expectNoA11yViolations(page);
  }
  await page.setViewportSize({ width: 1280, height: 800 });
  await switchLanguage(page, first, ready);
  for (const scheme of ["light", "dark"] as const) {
    await page.emulateMedia({ forcedColors: "active", colorScheme: scheme });
    await expect(page.locator("html")).toHaveAttribute("data-mantine-color-scheme", scheme);
    await settled(page);
    await page.screenshot({ path: path.join(SCREENSHOT_DIR, `forced-${name}-${scheme}.png`), animations: "disabled" });
    await expectNoA11yViolations(page);
  }
  await page.emulateMedia({ forcedColors: "none", colorScheme: "light" });
}
