import type { Page, Request } from "@playwright/test";
import { expect, recordNotifications, snap, test } from "./fixtures";

const SOURCES_API = /\/api\/client\/v1\/sources(\/\d+)?$/;

async function openSources(page: Page) {
  await page.getByRole("navigation").locator('[data-view="sources"]').click();
  await expect(page.getByTestId("sources-view")).toBeVisible();
}

const row = (page: Page, name: string) =>
  page.getByTestId("source-row").filter({ has: page.getByRole("heading", { name, exact: true }) });

/** The body of the next call of `method` on sources or sources/{id}. */
function nextSourceCall(page: Page, method: "POST" | "PATCH"): Promise<Request> {
  return page.waitForRequest((r) => r.method() === method && SOURCES_API.test(new URL(r.url()).pathname));
}

/** Every POST and PATCH of sources that the page makes from now on. */
function recordSourceWrites(page: Page): Request[] {
  const seen: Request[] = [];
  page.on("request", (r) => {
    if ((r.method() === "POST" || r.method() === "PATCH") && SOURCES_API.test(new URL(r.url()).pathname)) seen.push(r);
  });
  return seen;
}

async function fillAdd(page: Page, name: string, url: string, password = "") {
  await page.getByTestId("sources-add").click();
  await page.getByTestId("add-name").fill(name);
  await page.getByTestId("add-url").fill(url);
  if (password) await page.getByTestId("add-password").fill(password);
}

// URL-safe Base64 of a JSON object, as a shared configuration code carries it.
function configurationCode(value: unknown): string {
  return Buffer.from(JSON.stringify(value)).toString("base64url");
}

test("the first start shows the onboarding panel; a source is added without and with a password and synced", async ({ page, store }) => {
  const { catalogue } = store;
  catalogue.setApps([catalogue.app({ name: "Notes" }), catalogue.app({ latestVersion: null })]);
  await page.goto("/");
  await expect(page.getByTestId("sources-onboarding")).toBeVisible();

  await page.getByTestId("onboarding-add").click();
  await page.getByTestId("add-name").fill("Home");
  await page.getByTestId("add-url").fill(`${catalogue.url}#apps`);
  const created = nextSourceCall(page, "POST");
  await page.getByTestId("add-submit").click();
  expect((await created).postDataJSON()).toEqual({
    name: "Home",
    url: catalogue.url,
    password: "",
    groupCodes: [],
    chatEnabled: true,
    adsPreference: "unset",
    defaultDownloadMirrorId: "",
    defaultRawMirrorId: "",
  });
  const home = row(page, "Home");
  await expect(home.getByTestId("source-health")).toHaveAttribute("data-health", "unsynced");

  await home.getByTestId("source-sync").click();
  await expect(home.getByTestId("source-health")).toHaveAttribute("data-health", "synced");
  await expect(home.getByTestId("source-counts")).toHaveText("应用 2 · 可安装 1 · 分组 0");

  // From now on the source server wants a password: the first source fails as needing one, and
  // a second one added with the password syncs.
  catalogue.requireAuth("s3cret");
  await fillAdd(page, "Locked", `${catalogue.url}?team=2`, "s3cret");
  const second = nextSourceCall(page, "POST");
  await page.getByTestId("add-submit").click();
  expect((await second).postDataJSON()).toMatchObject({ name: "Locked", password: "s3cret" });
  const locked = row(page, "Locked");
  await locked.getByTestId("source-sync").click();
  await expect(locked.getByTestId("source-health")).toHaveAttribute("data-health", "synced");
  await expect.poll(() => catalogue.requests.some((r) => r.headers["x-source-password"] === "s3cret")).toBe(true);

  await home.getByTestId("source-sync").click();
  await expect(home.getByTestId("source-health")).toHaveAttribute("data-health", "auth");
  await expect(home.getByTestId("source-error")).toBeVisible();
  await expect(home.getByTestId("source-sync")).toHaveText("重试");
});

test.describe("adding a URL that is already subscribed", () => {
  test("is refused as a duplicate without a call, for a fragment or one trailing slash", async ({ page, store }) => {
    await store.addSource({ name: "Home", sync: false });
    await page.goto("/");
    await openSources(page);
    const writes = recordSourceWrites(page);

    for (const url of [`${store.catalogue.url}#top`, `${store.catalogue.url}/`]) {
      await fillAdd(page, "Again", url);
      await page.getByTestId("add-submit").click();
      await expect(page.getByTestId("add-url")).toHaveAttribute("aria-invalid", "true");
      await expect(page.getByRole("dialog")).toContainText("Home");
      await page.getByRole("dialog").getByRole("button", { name: "取消" }).click();
    }
    // A bare group code has no default source URL to go with and is refused as invalid.
    await fillAdd(page, "Code", "abc123");
    await page.getByTestId("add-submit").click();
    await expect(page.getByTestId("add-url")).toHaveAttribute("aria-invalid", "true");
    expect(writes).toEqual([]);
  });

  test("with group codes in a configuration code merges them into the source with PATCH", async ({ page, store }) => {
    const source = await store.addSource({ name: "Home", groupCodes: ["ABC123"], password: "pw", sync: false });
    await page.goto("/");
    await openSources(page);
    await fillAdd(page, "Ignored", configurationCode({ sourceUrl: `${store.catalogue.url}/`, codes: ["qwe456", "abc123"] }));
    await expect(page.getByTestId("add-detected")).toContainText("QWE456");
    const patch = nextSourceCall(page, "PATCH");
    await page.getByTestId("add-submit").click();
    const req = await patch;
    expect(new URL(req.url()).pathname).toBe(`/api/client/v1/sources/${source.id}`);
    const body = req.postDataJSON();
    expect(body).toMatchObject({ name: "Home", url: store.catalogue.url, groupCodes: ["ABC123", "QWE456"] });
    expect(body).not.toHaveProperty("password");
    await expect(page.getByRole("dialog")).toHaveCount(0);
    const sources = async () => (await store.api<{ sources: unknown[] }>("GET", "/sources")).sources;
    await expect
      .poll(sources)
      .toEqual([expect.objectContaining({ groupCodes: ["ABC123", "QWE456"], hasPassword: true })]);
  });
});

test("the edit dialog saves group codes, mirrors and the password only when it was changed", async ({ page, store }) => {
  const { catalogue } = store;
  catalogue.requireAuth("old-pw");
  catalogue.setMirrors([
    { id: "fast", kind: "download", name: "Fast mirror", url: "https://mirror.example" },
    { id: "rawm", kind: "raw", name: "Raw mirror", url: "https://raw.example" },
  ]);
  const source = await store.addSource({ name: "Home", password: "old-pw" });
  // The service names the mirrors itself.
  const mirrors = source.githubMirrors as { id: string; kind: string }[];
  const fast = mirrors.find((m) => m.kind === "download")!.id;
  await page.goto("/");
  await openSources(page);
  const home = row(page, "Home");

  await home.getByTestId("source-edit").click();
  await expect(page.getByTestId("password-stored")).toBeVisible();
  await expect(page.getByTestId("edit-chat")).toBeDisabled();
  await expect(page.getByTestId("edit-ads")).toHaveCount(0);
  await page.getByTestId("edit-codes").fill(" abc123, qwe456;bad zz99zz\nABC123 toolong1");
  await page.getByTestId("edit-mirror-download").click();
  await page.getByRole("option", { name: "Fast mirror" }).click();
  let patch = nextSourceCall(page, "PATCH");
  await page.getByTestId("edit-submit").click();
  let body = (await patch).postDataJSON();
  expect(body).toEqual({
    name: "Home",
    url: catalogue.url,
    groupCodes: ["ABC123", "QWE456", "ZZ99ZZ"],
    chatEnabled: true,
    adsPreference: "unset",
    defaultDownloadMirrorId: fast,
    defaultRawMirrorId: "",
  });
  await expect(page.getByRole("dialog")).toHaveCount(0);

  catalogue.requireAuth("new-pw");
  await home.getByTestId("source-edit").click();
  await page.getByTestId("password-replace").click();
  await page.getByTestId("edit-password").fill("new-pw");
  patch = nextSourceCall(page, "PATCH");
  await page.getByTestId("edit-submit").click();
  body = (await patch).postDataJSON();
  expect(body).toMatchObject({ password: "new-pw", groupCodes: ["ABC123", "QWE456", "ZZ99ZZ"], defaultDownloadMirrorId: fast });
  await expect(page.getByRole("dialog")).toHaveCount(0);
  await home.getByTestId("source-sync").click();
  await expect(home.getByTestId("source-health")).toHaveAttribute("data-health", "synced");

  await home.getByTestId("source-edit").click();
  await page.getByTestId("password-clear").click();
  await expect(page.getByTestId("password-will-clear")).toBeVisible();
  patch = nextSourceCall(page, "PATCH");
  await page.getByTestId("edit-submit").click();
  expect((await patch).postDataJSON()).toMatchObject({ password: "" });
  await expect(page.getByRole("dialog")).toHaveCount(0);
  const stored = async () => (await store.api<{ sources: { hasPassword: boolean }[] }>("GET", "/sources")).sources[0];
  await expect.poll(async () => (await stored()).hasPassword).toBe(false);
});

test("an edit the service refuses is shown in the dialog, which stays open", async ({ page, store }) => {
  await store.addSource({ name: "Home", sync: false });
  await page.goto("/");
  await openSources(page);
  await row(page, "Home").getByTestId("source-edit").click();
  await page.getByTestId("edit-url").fill("not a url");
  const writes = recordSourceWrites(page);
  await page.getByTestId("edit-submit").click();
  await expect(page.getByTestId("edit-url")).toHaveAttribute("aria-invalid", "true");
  expect(writes).toEqual([]);

  await page.getByTestId("edit-url").fill(store.catalogue.url);
  await page.route(SOURCES_API, (route) =>
    route.request().method() === "PATCH"
      ? route.fulfill({ status: 409, contentType: "application/json", body: '{"code":"SOURCE_EXISTS","message":"Source URL already exists"}' })
      : route.fallback(),
  );
  await page.getByTestId("edit-submit").click();
  await expect(page.getByTestId("edit-error")).toHaveText("已订阅这个地址的源（详情：Source URL already exists）");
  await expect(page.getByRole("dialog")).toBeVisible();
});

test("a source is deleted only once confirmed", async ({ page, store }) => {
  await store.addSource({ name: "Home", sync: false });
  await page.goto("/");
  await openSources(page);
  const home = row(page, "Home");

  await home.getByTestId("source-delete").click();
  await page.getByRole("dialog").getByRole("button", { name: "取消" }).click();
  await expect(home).toBeVisible();

  await home.getByTestId("source-delete").click();
  await page.getByTestId("delete-confirm").click();
  await expect(page.getByTestId("sources-onboarding")).toBeVisible();
  await expect.poll(async () => (await store.api<{ sources: unknown[] }>("GET", "/sources")).sources).toEqual([]);
});

test.describe("sync all", () => {
  test("shows how many sources synced and failed", async ({ page, store }) => {
    await store.addSource({ name: "Home", sync: false });
    await store.api("POST", "/sources", { name: "Gone", url: `${store.catalogue.origin}/missing/index.json` });
    await page.goto("/");
    await openSources(page);
    await page.getByTestId("sources-sync-all").click();
    await expect(page.getByTestId("sync-all-result")).toHaveText("同步完成：成功 1 个，失败 1 个");
    await expect(row(page, "Home").getByTestId("source-health")).toHaveAttribute("data-health", "synced");
    const gone = row(page, "Gone");
    await expect(gone.getByTestId("source-health")).toHaveAttribute("data-health", "failed");
    // The recorded failure in the page's words by its kind, the source's text after it.
    await expect(gone.getByTestId("source-error")).toContainText("源返回了错误");
    await expect(gone.getByTestId("source-error").getByTestId("error-detail")).toContainText("404");
  });

  test("a failed call is shown above the list and as an error notice", async ({ page, store }) => {
    await store.addSource({ name: "Home", sync: false });
    await page.route("**/api/client/v1/sources/sync", (route) =>
      route.fulfill({ status: 500, contentType: "application/json", body: '{"code":"SOURCE_LIST_FAILED","message":"Could not list sources"}' }),
    );
    await page.goto("/");
    await openSources(page);
    await page.getByTestId("sources-sync-all").click();
    const said = "全部同步失败：无法读取源列表（详情：Could not list sources）";
    await expect(page.getByTestId("sync-all-error")).toHaveText(said);
    await expect(page.locator(".mantine-Notification-root").filter({ hasText: said })).toBeVisible();
  });
});

test("one sync at a time from the rows, the view and the top bar, and one result: the latest", async ({ page, store }) => {
  const { catalogue } = store;
  await store.addSource({ name: "Home", sync: false });
  await store.api("POST", "/sources", { name: "Gone", url: `${catalogue.origin}/missing/index.json` });
  const syncCalls: string[] = [];
  page.on("request", (r) => {
    if (r.method() === "POST" && /\/sources(\/\d+)?\/sync$/.test(new URL(r.url()).pathname)) syncCalls.push(new URL(r.url()).pathname);
  });
  let release!: () => void;
  const held = new Promise<void>((resolve) => (release = resolve));
  await page.route("**/api/client/v1/sources/*/sync", async (route) => {
    await held;
    await route.fallback();
  });
  const notifications = await recordNotifications(page);
  await page.goto("/");
  await openSources(page);
  const home = row(page, "Home");
  const gone = row(page, "Gone");
  const viewSyncAll = page.getByTestId("sources-sync-all");
  const topSyncAll = page.getByTestId("sync-all-top");

  // A row's Sync and the top bar's Sync all pressed in one go, before the page could draw either.
  const pressed = [await home.getByTestId("source-sync").elementHandle(), await topSyncAll.elementHandle()];
  await page.evaluate((buttons) => buttons.forEach((b) => (b as HTMLButtonElement).click()), pressed);
  await expect(home.getByTestId("source-health")).toHaveAttribute("data-health", "syncing");
  await expect.poll(notifications).toContainEqual("另一个操作正在进行，请稍候");
  for (const control of [topSyncAll, page.getByTestId("sync-all-top-compact"), viewSyncAll, gone.getByTestId("source-sync")]) {
    await expect(control).toBeDisabled();
  }
  release();
  await expect(home.getByTestId("source-health")).toHaveAttribute("data-health", "synced");
  await expect(topSyncAll).toBeEnabled();
  expect(syncCalls).toHaveLength(1);

  // Sync all from the top bar: the banner and the notice say the same.
  const notices = page.locator(".mantine-Notification-root").filter({ hasText: "同步完成" });
  const banner = page.getByTestId("sync-all-result");
  await topSyncAll.click();
  await expect(banner).toHaveText("同步完成：成功 1 个，失败 1 个");
  await expect(notices).toHaveText(["同步完成：成功 1 个，失败 1 个"]);

  // Then from the view, once the source wants a password: only the latest result is shown.
  catalogue.requireAuth("s3cret");
  await viewSyncAll.click();
  await expect(banner).toHaveText("同步完成：成功 0 个，失败 2 个");
  await expect(notices).toHaveText(["同步完成：成功 0 个，失败 2 个"]);
  expect(syncCalls.filter((p) => p.endsWith("/sources/sync"))).toHaveLength(2);
});

test("one operation at a time: while a sync runs the other actions wait", async ({ page, store }) => {
  await store.addSource({ name: "Home", sync: false });
  let release!: () => void;
  const held = new Promise<void>((resolve) => (release = resolve));
  await page.route("**/api/client/v1/sources/*/sync", async (route) => {
    await held;
    await route.fallback();
  });
  await page.goto("/");
  await openSources(page);
  const home = row(page, "Home");
  await home.getByTestId("source-sync").click();
  await expect(home.getByTestId("source-health")).toHaveAttribute("data-health", "syncing");
  await expect(home.getByTestId("source-edit")).toBeDisabled();
  await expect(home.getByTestId("source-delete")).toBeDisabled();
  await expect(page.getByTestId("sources-add")).toBeDisabled();
  await expect(page.getByTestId("sources-sync-all")).toBeDisabled();
  release();
  await expect(home.getByTestId("source-health")).toHaveAttribute("data-health", "synced");
  await expect(home.getByTestId("source-edit")).toBeEnabled();
});

test("a source's minimum client version, announcements and ads question", async ({ page, store }) => {
  const { catalogue } = store;
  catalogue.setClientPolicy({ minVersion: "0.2", message: "Please update." });
  catalogue.setAnnouncements([
    { id: 1, enabled: true, level: "warning", title: "Maintenance", body: "Down tonight", linkLabel: "Status", linkUrl: "https://status.example/", updatedAt: "2026-01-01T00:00:00Z" },
    { id: 2, enabled: true, level: "info", title: "Unsafe link", linkLabel: "Run", linkUrl: "javascript:alert(1)" },
    { id: 3, enabled: false, level: "info", title: "Hidden" },
    { id: 4, enabled: true, level: "info", title: "Later", startsAt: "2999-01-01T00:00:00Z" },
  ]);
  catalogue.setAds([{ id: 1, enabled: true, title: "An ad", body: "Buy", imageUrl: `${catalogue.origin}/ad.png` }]);
  const source = await store.addSource({ name: "Home", password: "pw" });
  // The banner's rotation runs on the page's clock, which the test moves on.
  await page.clock.install();
  const notifications = await recordNotifications(page);
  await page.goto("/");

  const minVersion = page.getByTestId("min-version-dialog");
  await expect(minVersion).toContainText("Home");
  await expect(minVersion).toContainText("0.2");
  await expect(minVersion).toContainText("0.1.31");
  await expect(minVersion).toContainText("Please update.");
  await expect.poll(notifications).toContainEqual(expect.stringContaining("Maintenance"));
  await page.getByTestId("min-version-close").click();
  await expect(minVersion).toHaveCount(0);

  // The ads question cannot be dismissed; its answer keeps the source's other members.
  const ads = page.getByTestId("ads-dialog");
  await expect(ads).toBeVisible();
  await page.keyboard.press("Escape");
  await expect(ads).toBeVisible();
  const patch = nextSourceCall(page, "PATCH");
  await page.getByTestId("ads-disable").click();
  const body = (await patch).postDataJSON();
  expect(body).toMatchObject({ name: "Home", url: catalogue.url, adsPreference: "disabled", chatEnabled: true });
  expect(body).not.toHaveProperty("password");
  await expect(ads).toHaveCount(0);

  const banner = page.getByTestId("announcement-banner");
  await expect(banner).toContainText("Maintenance");
  await expect(banner.getByTestId("announcement-link")).toHaveAttribute("href", "https://status.example/");
  // The banner moves on to the second announcement, whose link is not rendered.
  await page.clock.fastForward(7000);
  await expect(banner.getByTestId("announcement-title")).toHaveText("Unsafe link");
  await expect(banner.getByTestId("announcement-link")).toHaveCount(0);
  await expect(banner).not.toContainText("Hidden");
  await banner.getByTestId("announcement-dismiss").click();
  await expect(banner).toHaveCount(0);

  // Loaded again: the dismissed set stays hidden and is not announced again; the version
  // requirement is shown again.
  await page.reload();
  await expect(minVersion).toBeVisible();
  await page.getByTestId("min-version-close").click();
  await expect(minVersion).toHaveCount(0);
  // A row's sync and the reload after it: by then the banner would long be on screen.
  await openSources(page);
  const reloaded = page.waitForResponse((r) => r.url().endsWith("/api/client/v1/sources") && r.request().method() === "GET");
  await row(page, "Home").getByTestId("source-sync").click();
  await reloaded;
  await expect(row(page, "Home").getByTestId("source-sync")).toBeEnabled();
  await expect(banner).toHaveCount(0);
  expect(await notifications()).not.toContainEqual(expect.stringContaining("Maintenance"));
  const stored = async () =>
    (await store.api<{ sources: { id: number }[] }>("GET", "/sources")).sources.find((s) => s.id === source.id);
  await expect.poll(stored).toMatchObject({ adsPreference: "disabled", hasPassword: true });
});

test.describe("screenshots", () => {
  // Two reloads and an accessibility run in each language take their time on a debug build.
  test.slow();

  const ready = (rows: number) => async (p: Page) => {
    await openSources(p);
    await expect(p.getByTestId("source-row")).toHaveCount(rows);
  };

  test("of the Sources view with a synced and a failed source", async ({ page, store }) => {
    const { catalogue } = store;
    catalogue.setApps([catalogue.app({ name: "Notes" }), catalogue.app({ name: "Photos" })]);
    catalogue.setGroups([{ name: "Family", code: "FAM123" }]);
    await store.addSource({ name: "Home", groupCodes: ["FAM123"] });
    await store.api("POST", "/sources", { name: "Workshop", url: `${catalogue.origin}/missing/index.json` });
    await page.goto("/");
    await openSources(page);
    await page.getByTestId("sources-sync-all").click();
    await expect(page.getByTestId("sync-all-result")).toBeVisible();
    await snap(page, "sources", { ready: ready(2) });
  });

  test("of the add dialog with a configuration code", async ({ page, store }) => {
    await store.addSource({ name: "Home" });
    const fill = async (p: Page) => {
      await ready(1)(p);
      await p.getByTestId("sources-add").click();
      await p.getByTestId("add-name").fill("Team");
      await p.getByTestId("add-url").fill(configurationCode({ url: "https://team.example/feed", groupCodes: ["TEAM01"] }));
      await expect(p.getByTestId("add-detected")).toBeVisible();
    };
    await page.goto("/");
    await fill(page);
    await snap(page, "sources-add", { ready: fill });
  });
});

test("a field's error in the add dialog goes as soon as the field is changed", async ({ page }) => {
  await page.goto("/");
  await page.getByTestId("sources-add").click();
  const name = page.getByTestId("add-name");
  const url = page.getByTestId("add-url");
  await page.getByTestId("add-submit").click();
  await expect(name).toHaveAttribute("aria-invalid", "true");
  await expect(page.getByRole("dialog")).toContainText("请输入名称");
  await name.fill("Home");
  await expect(name).not.toHaveAttribute("aria-invalid", "true");
  await expect(page.getByRole("dialog")).not.toContainText("请输入名称");

  await url.fill("not a url");
  await page.getByTestId("add-submit").click();
  await expect(url).toHaveAttribute("aria-invalid", "true");
  await url.fill("https://store.example/index.json");
  await expect(url).not.toHaveAttribute("aria-invalid", "true");
});
