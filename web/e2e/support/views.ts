import { expect, type Page } from "@playwright/test";
import common from "../../src/i18n/common";

export type ViewName = keyof typeof common.en.nav;

/** Clicks the side bar's item of a view (in whichever language the page shows) and waits for it. */
export async function openView(page: Page, view: ViewName): Promise<void> {
  const label = new RegExp(`^(${common.zh.nav[view]}|${common.en.nav[view]})$`);
  const item = page.getByRole("navigation").getByText(label);
  await item.click();
  await expect(page.getByRole("navigation").locator('[aria-current="page"]')).toHaveText(label);
}
