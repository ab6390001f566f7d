import type { Page, Request } from "@playwright/test";
import { expect, snap, test } from "./fixtures";

// Opens the view and waits for its opening load of the settings, so that no request of it is
// still under way when a test reloads the page.
const openSettings = async (page: Page) => {
  await page.locator('nav [data-view="settings"]').click();
  await expect(page.getByTestId("save-bar")).toHaveAttribute("aria-busy", "false");
};

// Chooses an option of one of the view's selects by its label.
async function choose(page: Page, testId: string, option: string) {
  await page.getByTestId(testId).click();
  await page.getByRole("option", { name: option, exact: true }).click();
}

const isSettingsPatch = (r: Request) => r.method() === "PATCH" && r.url().endsWith("/api/client/v1/settings");

test("Save sends the normalised form with all nine members and stores it", async ({ page, store }) => {
  await page.goto("/");
  await openSettings(page);
  const save = page.getByTestId("save-settings");
  await expect(save).toBeDisabled();

  // Automatic sync once a day, then automatic updates every hour: sync is held on and brought
  // down to the update interval.
  await page.getByTestId("auto-sync").check({ force: true });
  await choose(page, "sync-interval", "24 小时");
  await page.getByTestId("auto-update").check({ force: true });
  await expect(page.getByTestId("auto-sync")).toBeChecked();
  await expect(page.getByTestId("auto-sync")).toBeDisabled();
  await expect(page.getByTestId("sync-interval")).toHaveValue("1 小时");

  await page.getByRole("tab", { name: "身份" }).click();
  await page.getByTestId("client-title").fill("  家里的商店  ");
  await page.getByTestId("display-name").fill(" Ann ");
  await choose(page, "page-size", "48");
  await page.getByRole("tab", { name: "安装" }).click();
  await choose(page, "dismiss-seconds", "不自动关闭");

  const [request] = await Promise.all([page.waitForRequest(isSettingsPatch), save.click()]);
  expect(request.postDataJSON()).toEqual({
    clientTitle: "家里的商店",
    commentDisplayName: "Ann",
    defaultPageSize: 48,
    autoSyncEnabled: true,
    autoSyncIntervalMinutes: 60,
    syncOnStartup: false,
    installSuccessDismissSeconds: 0,
    autoUpdateEnabled: true,
    autoUpdateIntervalMinutes: 60,
  });

  await expect(save).toBeDisabled();
  await expect(page).toHaveTitle("家里的商店");
  const stored = async () => (await store.api<{ settings: Record<string, unknown> }>("GET", "/settings")).settings;
  await expect.poll(stored).toMatchObject({
    clientTitle: "家里的商店",
    autoSyncEnabled: true,
    autoSyncIntervalMinutes: 60,
    installSuccessDismissSeconds: 0,
  });

  // The saved form is what a new page shows.
  await page.reload();
  await openSettings(page);
  await expect(page.getByTestId("sync-interval")).toHaveValue("1 小时");
  await page.getByRole("tab", { name: "关于" }).click();
  await expect(page.getByTestId("about")).toContainText("0.1.31");
  await expect(page.getByTestId("about")).toContainText("家里的商店");
});

test("Save is enabled only while the normalised form differs from the stored settings", async ({ page }) => {
  await page.goto("/");
  await openSettings(page);
  const save = page.getByTestId("save-settings");
  await page.getByRole("tab", { name: "身份" }).click();
  const title = page.getByTestId("client-title");
  // The placeholder of the display name is the service's default name for this browser.
  await expect(page.getByTestId("display-name")).toHaveAttribute("placeholder", "Pindle用户");

  await title.fill("Office");
  await expect(save).toBeEnabled();
  await title.fill("   ");
  await expect(save).toBeDisabled();
  await title.fill("");
  await expect(save).toBeDisabled();

  await page.getByRole("tab", { name: "同步" }).click();
  const startup = page.getByTestId("sync-on-startup");
  await startup.check({ force: true });
  await expect(save).toBeEnabled();
  await startup.uncheck({ force: true });
  await expect(save).toBeDisabled();
});

test("a failed save is shown in the save bar and the form keeps the user's values", async ({ page, store }) => {
  await page.goto("/");
  await openSettings(page);
  await page.getByRole("tab", { name: "身份" }).click();
  await page.getByTestId("client-title").fill("Kept");

  await page.route("**/api/client/v1/settings", (route) =>
    route.request().method() === "PATCH"
      ? route.fulfill({
          status: 500,
          json: { error: { code: "SETTING_SAVE_FAILED", message: "Could not save settings" } },
        })
      : route.fallback(),
  );
  await page.getByTestId("save-settings").click();
  await expect(page.getByTestId("save-state")).toHaveText("无法保存设置（详情：Could not save settings）");
  await expect(page.getByTestId("client-title")).toHaveValue("Kept");
  await expect(page.getByTestId("save-settings")).toBeEnabled();

  // Saving again once the service answers stores the same values.
  await page.unroute("**/api/client/v1/settings");
  await page.getByTestId("save-settings").click();
  await expect(page.getByTestId("save-settings")).toBeDisabled();
  await expect(page.getByTestId("save-state")).toHaveText("所有更改已保存");
  const stored = async () => (await store.api<{ settings: { clientTitle: string } }>("GET", "/settings")).settings;
  await expect.poll(async () => (await stored()).clientTitle).toBe("Kept");
});

test("a save keeps what another tab saved after this page was loaded", async ({ page, context, store }) => {
  const loaded = page.waitForResponse((r) => r.request().method() === "GET" && r.url().endsWith("/api/client/v1/settings"));
  await page.goto("/");
  await loaded;
  // Tab B saves a title while tab A sits in another view.
  const other = await context.newPage();
  await other.goto("/");
  await openSettings(other);
  await other.getByRole("tab", { name: "身份" }).click();
  await other.getByTestId("client-title").fill("家里的商店");
  await other.getByTestId("save-settings").click();
  await expect(other.getByTestId("save-state")).toHaveText("所有更改已保存");
  await other.close();

  // Tab A opens Settings: the form shows the title as it is now, and a change of the page size
  // alone keeps it.
  await openSettings(page);
  await page.getByRole("tab", { name: "身份" }).click();
  await expect(page.getByTestId("client-title")).toHaveValue("家里的商店");
  await choose(page, "page-size", "48");
  const [request] = await Promise.all([page.waitForRequest(isSettingsPatch), page.getByTestId("save-settings").click()]);
  expect(request.postDataJSON()).toMatchObject({ clientTitle: "家里的商店", defaultPageSize: 48 });
  await expect(page.getByTestId("save-state")).toHaveText("所有更改已保存");
  const stored = async () => (await store.api<{ settings: Record<string, unknown> }>("GET", "/settings")).settings;
  await expect.poll(stored).toMatchObject({ clientTitle: "家里的商店", defaultPageSize: 48 });
  await expect(page).toHaveTitle("家里的商店");
});

test("a double click on Save sends one PATCH", async ({ page }) => {
  const patches: Request[] = [];
  page.on("request", (r) => {
    if (isSettingsPatch(r)) patches.push(r);
  });
  await page.goto("/");
  await openSettings(page);
  await page.getByRole("tab", { name: "身份" }).click();
  await page.getByTestId("client-title").fill("Office");
  await page.getByTestId("save-settings").dblclick();
  await expect(page.getByTestId("save-state")).toHaveText("所有更改已保存");
  // A second press would have gone out with the first, before its answer.
  expect(patches).toHaveLength(1);
});

test("the last automatic runs with their states and errors, and the screenshots", async ({ page }) => {
  // The scheduler's outcomes as the settings answer carries them, in the service's own words.
  await page.route("**/api/client/v1/settings", async (route) => {
    if (route.request().method() !== "GET") return route.fallback();
    const answer = await route.fetch();
    const { settings } = await answer.json();
    await route.fulfill({
      response: answer,
      json: {
        settings: {
          ...settings,
          lastAutoSyncAt: "2026-03-01T08:30:00Z",
          lastAutoSyncStatus: "partial",
          lastAutoSyncError: "2 source syncs failed",
          lastAutoUpdateAt: "2026-03-01T09:00:00Z",
          lastAutoUpdateStatus: "partial",
          lastAutoUpdateError: "1 application updates require an install password and must be installed manually",
        },
      },
    });
  });
  await page.goto("/");
  await openSettings(page);
  const sync = page.getByTestId("last-sync");
  await expect(sync).toContainText("03/01 08:30");
  await expect(sync).toContainText("部分成功");
  await expect(sync.getByText("2 个源同步失败", { exact: true })).toBeVisible();
  await expect(sync.getByTestId("error-detail")).toHaveText("详情：2 source syncs failed");
  const update = page.getByTestId("last-update");
  await expect(update.getByText("1 个应用的更新需要安装密码，请手动安装", { exact: true })).toBeVisible();
  await expect(update.getByTestId("error-detail")).toContainText("1 application updates require an install password");
  await snap(page, "settings", { ready: openSettings });
});
