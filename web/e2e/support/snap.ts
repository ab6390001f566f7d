import AxeBuilder from "@axe-core/playwright";
import { expect, type Page } from "@playwright/test";
import { mkdirSync } from "node:fs";
import path from "node:path";
import { SCREENSHOT_DIR } from "./paths";
import { settled } from "./settled";

export const LANGUAGE_KEY = "nimbro-appstore-language";
export type Lang = "zh" | "en";

/**
 * Fails on every serious or critical violation that axe-core finds on the page (or in the part that
 * the selector `within` names) once its transitions there have ended: a colour between two states
 * is no colour the page shows. Beside the default rules, a control's name must contain the text it
 * shows (a rule axe-core still calls experimental), so that a user who speaks what they see reaches
 * it.
 */
export async function expectNoA11yViolations(page: Page, within?: string): Promise<void> {
  await settled(within ? page.locator(within) : page);
  const builder = new AxeBuilder({ page }).options({
    resultTypes: ["violations"],
    rules: { "label-content-name-mismatch": { enabled: true } },
  });
  if (within) builder.include(within);
  const result = await builder.analyze();
  const bad = result.violations.filter((v) => v.impact === "serious" || v.impact === "critical");
  const report = bad.map((v) => {
    const nodes = v.nodes.slice(0, 5).map((n) => `    ${n.target.join(" ")}: ${n.failureSummary?.split("\n").join(" ")}`);
    return `  ${v.impact} ${v.id}: ${v.help}\n${nodes.join("\n")}`;
  });
  expect(bad, `accessibility violations on ${page.url()}:\n${report.join("\n")}`).toEqual([]);
}

/** The page's language as the client chose it ("zh" or "en"), from the html lang attribute. */
export async function pageLanguage(page: Page): Promise<Lang> {
  return (await page.locator("html").getAttribute("lang")) === "en" ? "en" : "zh";
}

/**
 * Chooses the language by the stored choice and reloads the page; then waits until the page shows
 * it and `ready` (when given) has brought the page back to the state to show.
 */
export async function switchLanguage(page: Page, lang: Lang, ready?: (page: Page) => Promise<void>) {
  await page.evaluate(([key, value]) => localStorage.setItem(key, value), [LANGUAGE_KEY, lang] as const);
  await page.reload();
  await expect(page.locator("html")).toHaveAttribute("lang", lang === "en" ? "en" : "zh-CN");
  if (ready) await ready(page);
}

export interface SnapOptions {
  /**
   * Brings the page back to the state to show after the reload that a language switch takes
   * (reopen a dialog, wait for a list); by default snap waits for the main area.
   */
  ready?: (page: Page) => Promise<void>;
}

type Scheme = "light" | "dark";

/**
 * Shows the page in a colour scheme by the browser's preference, which the client follows while
 * no theme mode is stored (a test that stores one cannot take screenshots in both schemes).
 */
async function setColorScheme(page: Page, scheme: Scheme): Promise<void> {
  await page.emulateMedia({ colorScheme: scheme });
  await expect(page.locator("html"), "the page follows the browser's colour scheme").toHaveAttribute(
    "data-mantine-color-scheme",
    scheme,
  );
}

/**
 * Writes build/e2e-screenshots/<name>-<lang>.png and <name>-<lang>-dark.png (zh and en) at
 * 1280x800 and runs axe-core on the page in each language and colour scheme. The language the page
 * had comes first (no reload), in light and then dark; the other language is chosen by the stored
 * choice and a reload, and so is the first one again at the end, in the light scheme.
 */
export async function snap(page: Page, name: string, opts: SnapOptions = {}): Promise<void> {
  const ready = async (p: Page) => {
    if (opts.ready) await opts.ready(p);
    else await expect(p.locator("main")).toBeVisible();
  };
  await page.setViewportSize({ width: 1280, height: 800 });
  mkdirSync(SCREENSHOT_DIR, { recursive: true });
  const first = await pageLanguage(page);
  const second: Lang = first === "zh" ? "en" : "zh";
  await setColorScheme(page, "light");
  await shoot(page, name, first, "light");
  await setColorScheme(page, "dark");
  await shoot(page, name, first, "dark");
  await switchLanguage(page, second, ready);
  await shoot(page, name, second, "dark");
  await setColorScheme(page, "light");
  await shoot(page, name, second, "light");
  await switchLanguage(page, first, ready);
}

/**
 * Runs axe-core on the page as it is (or on the part that `within` selects) in the light and the
 * dark scheme, by the browser's preference as snap does, and leaves it light.
 */
export async function expectNoA11yViolationsInBothSchemes(page: Page, within?: string): Promise<void> {
  for (const scheme of ["light", "dark"] as const) {
    await setColorScheme(page, scheme);
    await expectNoA11yViolations(page, within);
  }
  await setColorScheme(page, "light");
}

/** Screenshots the page once it has settled and runs axe-core on it. */
async function shoot(page: Page, name: string, lang: Lang, scheme: Scheme) {
  await page.evaluate(() => document.fonts.ready.then(() => undefined));
  await settled(page);
  const file = `${name}-${lang}${scheme === "dark" ? "-dark" : ""}.png`;
  await page.screenshot({ path: path.join(SCREENSHOT_DIR, file), animations: "disabled" });
  await expectNoA11yViolations(page);
}
