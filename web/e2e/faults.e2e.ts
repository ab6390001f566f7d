import type { Page } from "@playwright/test";
import { expect, openView, recordScriptErrors, snap, test } from "./fixtures";

// A view that fails to render shows its fault in its place, in the page's language, with the
// navigation beside it and a way to try again. The fault here: the view's code cannot be fetched,
// as when the network drops on the way or the service was updated while the page was open. The
// browser starts in Chinese.

const HISTORY_CODE = "**/assets/HistoryView-*.js";
const fault = (page: Page) => page.getByTestId("fault");

test("a view that cannot be shown keeps the navigation, and Try again shows it", async ({ page, store }) => {
  await store.addSource();
  const errors = recordScriptErrors(page);
  await page.route(HISTORY_CODE, (route) => route.abort());
  await page.goto("/");
  await openView(page, "history");
  await expect(fault(page)).toContainText("“历史”无法显示");
  await expect(fault(page)).toContainText("页面的这一部分出错了");
  await snap(page, "fault-view", {
    ready: async (p) => {
      await openView(p, "history");
      await expect(fault(p)).toBeVisible();
    },
  });
  await expect(fault(page)).toContainText("“历史”无法显示");

  // The other views still open; coming back shows the fault until Try again.
  await openView(page, "sources");
  await expect(fault(page)).toHaveCount(0);
  await expect(page.getByRole("heading", { level: 2, name: "源" })).toBeVisible();
  await openView(page, "history");
  await expect(fault(page)).toBeVisible();

  // By keyboard alone, once the code can be fetched again.
  await page.unroute(HISTORY_CODE);
  const retry = fault(page).getByRole("button", { name: "重试" });
  for (let i = 0; i < 20 && !(await retry.evaluate((el) => el === document.activeElement)); i++) {
    await page.keyboard.press("Tab");
  }
  await expect(retry).toBeFocused();
  await page.keyboard.press("Enter");
  await expect(page.getByRole("heading", { level: 2, name: "安装历史" })).toBeVisible();
  await expect(fault(page)).toHaveCount(0);

  expect(errors.uncaught).toEqual([]);
});
