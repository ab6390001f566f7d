import type { Page, Request } from "@playwright/test";
import { expect, snap, test } from "./fixtures";
import type { Store } from "./fixtures";

const rows = (page: Page) => page.getByTestId("history-row");
const isHistory = (r: Request) => new URL(r.url()).pathname === "/api/client/v1/history";

const openHistory = async (page: Page) => {
  await page.locator('nav [data-view="history"]').click();
  await expect(page.getByTestId("history-summary")).toBeVisible();
  // Opening the view loads page 1 again: what follows sees its answer.
  await expect(page.getByRole("button", { name: /^(刷新|Refresh)$/ })).toBeEnabled();
};

// Installs apps through the API until the history holds `count` rows; the first, oldest, is a
// failure (a version the catalogue does not have).
async function seedHistory(store: Store, count: number) {
  const { catalogue } = store;
  catalogue.setApps([catalogue.app({ name: "Notes" }), catalogue.app({ name: "Weather" })]);
  await store.addSource({ name: "Home" });
  const { apps } = await store.api<{ apps: { id: number; name: string }[] }>("GET", "/apps");
  const byName = new Map(apps.map((a) => [a.name, a.id]));
  const missing = await store.apiRaw("POST", "/install", { appId: byName.get("Weather"), version: "9.9.9", mirrorId: "" });
  expect(missing.status).toBe(422);
  for (let i = 1; i < count; i++) {
    const appId = byName.get(i % 2 ? "Notes" : "Weather");
    await store.api("POST", "/install", { appId, version: "1.0.0", mirrorId: "" });
  }
}

test("history pages with the service's page size until a size is chosen, then sends it", async ({ page, store }) => {
  // Pages of 12 rows by default; 14 rows need two.
  await store.changeSettings({ defaultPageSize: 12 });
  await seedHistory(store, 14);

  await page.goto("/");
  await openHistory(page);
  await expect(page.getByTestId("history-summary")).toContainText("共 14 条记录");
  await expect(rows(page)).toHaveCount(12);
  await expect(page.getByTestId("history-summary")).toContainText("本页失败 0");

  const [second] = await Promise.all([
    page.waitForRequest(isHistory),
    page.getByRole("button", { name: "下一页" }).click(),
  ]);
  expect(new URL(second.url()).searchParams.get("page")).toBe("2");
  expect(new URL(second.url()).searchParams.has("pageSize")).toBe(false);
  await expect(rows(page)).toHaveCount(2);
  // The oldest row is the failed install, with its error.
  await expect(page.getByTestId("history-summary")).toContainText("本页失败 1");
  await expect(rows(page).last()).toContainText("失败");
  await expect(rows(page).last()).toContainText("Weather");
  await expect(rows(page).last()).toContainText("requested version is not available from this source");

  // A chosen size is sent from then on, and one page holds every row: the pager goes away.
  const [sized] = await Promise.all([
    page.waitForRequest(isHistory),
    (async () => {
      await page.getByTestId("history-page-size").click();
      await page.getByRole("option", { name: "24", exact: true }).click();
    })(),
  ]);
  expect(Object.fromEntries(new URL(sized.url()).searchParams)).toEqual({ page: "1", pageSize: "24" });
  await expect(rows(page)).toHaveCount(14);
  await expect(page.getByRole("button", { name: "下一页" })).toHaveCount(0);

  const [refreshed] = await Promise.all([
    page.waitForRequest(isHistory),
    page.getByRole("button", { name: "刷新" }).click(),
  ]);
  expect(new URL(refreshed.url()).searchParams.get("pageSize")).toBe("24");

  await snap(page, "history", {
    ready: async (p) => {
      await openHistory(p);
      await expect(rows(p).first()).toBeVisible();
    },
  });
});

test("a failed refresh is shown above the list, which stays", async ({ page, store }) => {
  await seedHistory(store, 2);
  await page.goto("/");
  await openHistory(page);
  await expect(rows(page)).toHaveCount(2);

  await page.route("**/api/client/v1/history**", (route) =>
    route.fulfill({ status: 500, json: { error: { code: "HISTORY_LIST_FAILED", message: "Could not list install history" } } }),
  );
  await page.getByRole("button", { name: "刷新" }).click();
  await expect(page.getByTestId("history-error")).toHaveText("无法读取安装历史（详情：Could not list install history）");
  await expect(rows(page)).toHaveCount(2);

  await page.unroute("**/api/client/v1/history**");
  await page.getByRole("button", { name: "刷新" }).click();
  await expect(page.getByTestId("history-error")).toHaveCount(0);
});

test("Open app opens the cached app whose package id matches the row", async ({ page, store }) => {
  await seedHistory(store, 2);
  await page.goto("/");
  await openHistory(page);
  const notes = rows(page).filter({ hasText: "Notes" });
  await notes.getByRole("button", { name: "打开应用：Notes" }).click();
  await expect(page.getByTestId("history-table")).toHaveCount(0);
});

test("back from an app opened here shows the page it was opened from; choosing History again shows page 1", async ({
  page,
  store,
}) => {
  await store.changeSettings({ defaultPageSize: 12 });
  await seedHistory(store, 14);
  await page.goto("/");
  await openHistory(page);
  await page.getByRole("button", { name: "下一页" }).click();
  await expect(rows(page)).toHaveCount(2);

  const openWeather = () => rows(page).filter({ hasText: "Weather" }).first().getByRole("button", { name: "打开应用：Weather" }).click();
  // How the app is left, then the history page shown and its rows.
  const cases: [string, () => Promise<void>, string, number][] = [
    ["Back", () => page.getByRole("button", { name: "返回" }).click(), "2", 2],
    [
      "Install, then History",
      async () => {
        await page.locator('nav [data-view="install"]').click();
        await page.locator('nav [data-view="history"]').click();
      },
      "1",
      12,
    ],
  ];
  for (const [how, leave, shownPage, shownRows] of cases) {
    await openWeather();
    await expect(page.getByTestId("app-detail")).toBeVisible();
    const [loaded] = await Promise.all([page.waitForRequest(isHistory), leave()]);
    expect(new URL(loaded.url()).searchParams.get("page"), how).toBe(shownPage);
    await expect(page.getByRole("button", { name: /^(刷新|Refresh)$/ })).toBeEnabled();
    await expect(rows(page), how).toHaveCount(shownRows);
  }
});
