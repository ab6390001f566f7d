import type { Page } from "@playwright/test";
import { cachedAppId, DEVICE_USER, expect, openView, test, type CatalogueApp, type Store } from "./fixtures";

// What the open page does with changes made outside it: a sync through the API (as the scheduler,
// another device or another tab would make it) stores the apps afresh under new ids; installs
// write history rows and change the installed list. The browser starts in Chinese.

const card = (page: Page, name: string) => page.getByRole("article", { name });
const activity = (page: Page) => page.getByTestId("install-activity");
const detail = (page: Page) => page.getByTestId("app-detail");

/** Publishes `apps` and syncs the source through the API, behind the page's back. */
async function syncBehind(store: Store, sourceId: number, apps: CatalogueApp[]) {
  store.catalogue.setApps(apps);
  await store.api("POST", `/sources/${sourceId}/sync`);
}

/** Every POST install the page makes from now on: the app id it names and the status it met. */
function recordInstalls(page: Page): { appId: number; status: number }[] {
  const seen: { appId: number; status: number }[] = [];
  page.on("response", (r) => {
    if (r.request().method() !== "POST" || !r.url().endsWith("/api/client/v1/install")) return;
    seen.push({ appId: (r.request().postDataJSON() as { appId: number }).appId, status: r.status() });
  });
  return seen;
}

const keepSuccessOpen = (store: Store) => store.changeSettings({ installSuccessDismissSeconds: 0 });

test.describe("installs after a sync behind the page's back", () => {
  test("a card's install and Retry find the app again under its new id", async ({ page, store }) => {
    const { catalogue } = store;
    const notes = catalogue.app({ name: "Notes" });
    const weather = catalogue.app({ name: "Weather" });
    catalogue.setApps([notes, weather]);
    const source = await store.addSource();
    await keepSuccessOpen(store);
    await page.goto("/");
    await expect(card(page, "Notes")).toBeVisible();
    const shown = await cachedAppId(store.api, notes.packageId);
    const installs = recordInstalls(page);

    await syncBehind(store, source.id, [{ ...notes, summary: "Notes, saved again" }, weather]);
    const fresh = await cachedAppId(store.api, notes.packageId);
    expect(fresh).not.toBe(shown);
    await card(page, "Notes").getByRole("button", { name: /安装/ }).last().click();
    await expect(activity(page)).toHaveAttribute("data-install-status", "success");
    await expect(activity(page)).toContainText("Notes 已安装");
    await expect.poll(() => installs).toEqual([
      { appId: shown, status: 404 },
      { appId: fresh, status: 200 },
    ]);
    // The catalogue was loaded again on the way.
    await expect(card(page, "Notes")).toContainText("Notes, saved again");
    await activity(page).getByRole("button", { name: "关闭" }).click();

    // An install fails; the source is synced again meanwhile; Retry installs the app.
    installs.length = 0;
    await page.route("**/api/client/v1/install", (route) =>
      route.fulfill({ status: 502, json: { error: { code: "INSTALL_FAILED", message: "gateway down" } } }),
    );
    await card(page, "Weather").getByRole("button", { name: /安装/ }).last().click();
    await expect(activity(page)).toHaveAttribute("data-install-status", "failed");
    await page.unroute("**/api/client/v1/install");
    const weatherBefore = await cachedAppId(store.api, weather.packageId);
    await syncBehind(store, source.id, [notes, { ...weather, summary: "Weather, saved again" }]);
    await activity(page).getByRole("button", { name: "重试" }).click();
    await expect(activity(page)).toHaveAttribute("data-install-status", "success");
    const weatherNow = await cachedAppId(store.api, weather.packageId);
    await expect.poll(() => installs).toEqual([
      { appId: weatherBefore, status: 502 },
      { appId: weatherBefore, status: 404 },
      { appId: weatherNow, status: 200 },
    ]);
    const { history } = await store.api<{ history: { packageId: string; result: string }[] }>("GET", "/history");
    expect(history.map((h) => [h.packageId, h.result])).toEqual([
      [weather.packageId, "SUCCESS"],
      [notes.packageId, "SUCCESS"],
    ]);
  });

  test("an app removed behind the page is reported gone, in the page's language", async ({ page, store }) => {
    const { catalogue } = store;
    const notes = catalogue.app({ name: "Notes" });
    const weather = catalogue.app({ name: "Weather" });
    catalogue.setApps([notes, weather]);
    const source = await store.addSource();
    await page.goto("/");
    await expect(card(page, "Weather")).toBeVisible();

    await syncBehind(store, source.id, [notes]);
    await card(page, "Weather").getByRole("button", { name: /安装/ }).last().click();
    await expect(activity(page)).toHaveAttribute("data-install-status", "failed");
    await expect(activity(page)).toContainText("找不到这个应用，它可能已不在源的目录中");
    // The catalogue shown is the new one.
    await expect(card(page, "Weather")).toHaveCount(0);
    await expect(card(page, "Notes")).toBeVisible();
  });
});

test.describe("the detail page", () => {
  test.use({ platformUser: DEVICE_USER });

  test("follows its app across Sync all, and its calls after a sync behind its back reach the app", async ({
    page,
    store,
  }) => {
    const { catalogue } = store;
    const talk = catalogue.app({ name: "Talk" });
    catalogue.setApps([talk]);
    catalogue.addComment(talk.id, "A comment of someone else");
    const source = await store.addSource();
    await page.goto("/");

    // Opened after a sync behind the page's back: the comments are those of the app.
    await syncBehind(store, source.id, [{ ...talk, summary: "Talk, second save" }]);
    await card(page, "Talk").getByRole("button", { name: /Talk/ }).first().click();
    const comments = detail(page).getByRole("region", { name: "评论" });
    await expect(comments.locator("li").filter({ hasText: "A comment of someone else" })).toBeVisible();
    await expect(comments.getByTestId("comments-unavailable")).toHaveCount(0);
    await expect(detail(page)).toHaveAttribute("data-app-id", String(await cachedAppId(store.api, talk.packageId)));
    await expect(detail(page)).toContainText("Talk, second save");

    // Sync all in the top bar loads the catalogue again: the page stays on the app, with what
    // was typed into it.
    await comments.getByLabel("评论", { exact: true }).fill("Typed before the sync");
    catalogue.setApps([{ ...talk, summary: "Talk, third save" }]);
    await page.getByTestId("sync-all-top").click();
    await expect(detail(page)).toContainText("Talk, third save");
    await expect(detail(page)).toHaveAttribute("data-app-id", String(await cachedAppId(store.api, talk.packageId)));
    await expect(page.getByText("找不到这个应用")).toHaveCount(0);
    await expect(comments.getByLabel("评论", { exact: true })).toHaveValue("Typed before the sync");

    // A comment posted after another sync behind the page's back reaches the app.
    await syncBehind(store, source.id, [{ ...talk, summary: "Talk, fourth save" }]);
    await comments.getByRole("button", { name: "发表评论" }).click();
    await expect(comments.locator("li").filter({ hasText: "Typed before the sync" })).toBeVisible();
    await expect.poll(() => catalogue.commentsOf(talk.id).map((c) => c.body)).toContain("Typed before the sync");
    await expect(detail(page)).toContainText("Talk, fourth save");
    await expect(comments.getByTestId("comments-unavailable")).toHaveCount(0);
  });
});

test.describe("an update run after a sync behind the page's back", () => {
  // Installs and syncs through the service before the page opens.
  test.slow();

  test("Update all installs the update under the app's new id, and one summary tells what ran", async ({
    page,
    store,
  }) => {
    const { catalogue } = store;
    const notes = catalogue.app({ name: "Notes" });
    const music = catalogue.app({ name: "Music" });
    catalogue.setApps([notes, music]);
    const source = await store.addSource();
    for (const app of [notes, music]) {
      await store.api("POST", "/install", { appId: await cachedAppId(store.api, app.packageId) });
    }
    const newer = (app: CatalogueApp, version: string) => {
      const v = catalogue.version(app.packageId, version);
      return { ...app, latestVersion: v, versions: [v] };
    };
    const [notes2, music2] = [newer(notes, "2.0.0"), newer(music, "1.1.0")];
    await syncBehind(store, source.id, [notes2, music2]);
    await page.goto("/");
    await openView(page, "installed");
    const updateAll = page.getByRole("button", { name: "全部更新（2）" });
    await expect(updateAll).toBeEnabled();
    const shown = await cachedAppId(store.api, notes.packageId);
    const musicShown = await cachedAppId(store.api, music.packageId);

    // Every POST updates/run the page makes from now on: the app ids it names and the status met.
    const runs: Promise<{ appIds: number[]; status: string }>[] = [];
    page.on("response", (r) => {
      if (r.request().method() !== "POST" || !r.url().endsWith("/api/client/v1/updates/run")) return;
      const { candidates } = r.request().postDataJSON() as { candidates: { appId: number }[] };
      const appIds = candidates.map((c) => c.appId).sort((x, y) => x - y);
      runs.push(r.json().then((answer: { status: string }) => ({ appIds, status: answer.status })));
    });

    // Behind the page's back, Notes is saved again under a new id and Music leaves the catalogue.
    await syncBehind(store, source.id, [{ ...notes2, summary: "Notes, saved again" }]);
    const fresh = await cachedAppId(store.api, notes.packageId);
    expect(fresh).not.toBe(shown);
    await updateAll.click();
    const confirm = page.getByRole("dialog", { name: "更新应用" });
    await expect(confirm.getByTestId("confirm-updates")).toContainText("Notes 1.0.0 → 2.0.0");
    await expect(confirm.getByTestId("confirm-updates")).toContainText("Music 1.0.0 → 1.1.0");
    await confirm.getByRole("button", { name: "开始更新" }).click();

    const progress = page.getByRole("dialog", { name: "更新进度" });
    const outcome = progress.getByTestId("run-outcome");
    await expect(outcome).toHaveAttribute("data-status", "partial");
    await expect(progress.getByTestId("run-position")).toHaveText("1/1");
    await expect(progress.getByTestId("run-items")).toContainText("Notes");
    await expect(progress.getByTestId("run-items")).toContainText("成功");
    await expect(outcome.getByTestId("run-not-run")).toHaveText("1 个已确认的更新没有执行：Music");
    await expect.poll(() => Promise.all(runs)).toEqual([
      { appIds: [shown, musicShown].sort((x, y) => x - y), status: "no_updates" },
      { appIds: [fresh], status: "success" },
    ]);
    await progress.getByRole("button", { name: "关闭" }).last().click();
    await expect(page.getByTestId("run-summary")).toContainText("1 个已确认的更新没有执行：Music");

    // The platform installed the update of Notes, and the history row says so.
    const versions = async () => {
      const { apps } = await store.api<{ apps: { appid: string; version: string }[] }>("GET", "/installed");
      return Object.fromEntries(apps.map((a) => [a.appid, a.version]));
    };
    await expect.poll(versions).toEqual({ [notes.packageId]: "2.0.0", [music.packageId]: "1.0.0" });
    const { history } = await store.api<{ history: { packageId: string; version: string; result: string }[] }>(
      "GET",
      "/history",
    );
    expect(history[0]).toMatchObject({ packageId: notes.packageId, version: "2.0.0", result: "SUCCESS" });
  });
});

test("opening History shows the rows written outside the page", async ({ page, store }) => {
  const { catalogue } = store;
  const notes = catalogue.app({ name: "Notes" });
  catalogue.setApps([notes]);
  await store.addSource();
  const appId = await cachedAppId(store.api, notes.packageId);
  await store.api("POST", "/install", { appId, version: "1.0.0", mirrorId: "" });
  await page.goto("/");
  await openView(page, "history");
  const rows = page.getByTestId("history-row");
  await expect(rows).toHaveCount(1);

  await openView(page, "install");
  await store.api("POST", "/install", { appId, version: "1.0.0", mirrorId: "" });
  await store.api("POST", "/install", { appId, version: "1.0.0", mirrorId: "" });
  await openView(page, "history");
  await expect(rows).toHaveCount(3);
  await expect(page.getByTestId("history-summary")).toContainText("共 3 条记录");
});

test("opening Installed shows an app installed outside the page", async ({ page, store }) => {
  const { catalogue } = store;
  const notes = catalogue.app({ name: "Notes" });
  const weather = catalogue.app({ name: "Weather" });
  catalogue.setApps([notes, weather]);
  await store.addSource();
  await store.api("POST", "/install", { appId: await cachedAppId(store.api, notes.packageId) });
  await page.goto("/");
  await openView(page, "installed");
  const rows = page.getByTestId("installed-row");
  await expect(rows).toHaveCount(1);

  await openView(page, "install");
  await store.api("POST", "/install", { appId: await cachedAppId(store.api, weather.packageId) });
  await openView(page, "installed");
  await expect(rows).toHaveCount(2);
  await expect(rows.filter({ hasText: "Weather" })).toHaveCount(1);
});
