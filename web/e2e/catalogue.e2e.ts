import type { Page } from "@playwright/test";
import { cachedAppId, expect, settled, snap, switchLanguage, test, type CatalogueApp, type Store } from "./fixtures";
import { CatalogueStandin } from "./support/catalogue";

// The Install view over two sources: a main catalogue of 30 apps with a category tree, and a
// second source server with three apps and a category of its own.

const cards = (page: Page) => page.getByTestId("catalogue-cards").getByRole("article");
const results = (page: Page) => page.getByTestId("catalogue-results");
const search = (page: Page) => page.getByRole("combobox", { name: "搜索与筛选" });

async function pick(page: Page, typed: string, option: string) {
  await search(page).fill(typed);
  await page.getByRole("option", { name: option, exact: true }).click();
  await page.keyboard.press("Escape");
}

/** Seeds both sources; the second server is stopped by the caller. */
async function seed(store: Store) {
  const { catalogue } = store;
  catalogue.setCategories([
    { id: 1, name: "Tools", slug: "tools", sortOrder: 1 },
    { id: 2, name: "Editors", slug: "editors", parentId: 1 },
    { id: 3, name: "Games", slug: "games", sortOrder: 2 },
  ]);
  const apps: CatalogueApp[] = [];
  for (let i = 1; i <= 30; i++) {
    const name = i === 7 ? "Zebra Notes" : `Alpha ${String(i).padStart(2, "0")}`;
    const packageId = `org.alpha.app${i}`;
    apps.push(
      catalogue.app({
        name,
        packageId,
        categoryId: [1, 2, 3][i % 3],
        // The name that the cards show in their category badge.
        category: ["Tools", "Editors", "Games"][i % 3],
        iconUrl: i % 2 ? catalogue.image(`icons/a${i}.png`, i) : "",
        screenshots: [],
        // App 30 has no download and cannot be installed.
        latestVersion: catalogue.version(packageId, "1.0.0", i === 30 ? { downloadUrl: "" } : {}),
      }),
    );
  }
  catalogue.setApps(apps);
  await store.addSource({ name: "Alpha" });

  const second = new CatalogueStandin();
  await second.start();
  second.setCategories([{ id: 1, name: "Media", slug: "media" }]);
  second.setApps(
    [
      ["Player", "2026-03-01T00:00:00Z"],
      ["Recorder", "2026-05-01T00:00:00Z"],
      ["Mixer", "2026-04-01T00:00:00Z"],
    ].map(([name, publishedAt], i) => {
      const packageId = `org.beta.${name.toLowerCase()}`;
      return second.app({
        id: 100 + i,
        name: `Beta ${name}`,
        packageId,
        categoryId: 1,
        latestVersion: second.version(packageId, "2.0.0", { publishedAt }),
      });
    }),
  );
  const created = await store.api<{ source: { id: number } }>("POST", "/sources", {
    name: "Beta",
    url: second.url,
    password: "",
    groupCodes: [],
    chatEnabled: true,
  });
  await store.api("POST", `/sources/${created.source.id}/sync`);
  return second;
}

test("browse: counts, category tree over two sources, paging, sort, opening an app", async ({ page, store }) => {
  const second = await seed(store);
  try {
    await page.goto("/");
    await expect(page.getByRole("heading", { name: "安装应用" })).toBeVisible();
    await expect(page.getByTestId("count-sources")).toContainText("2");
    await expect(page.getByTestId("count-apps")).toContainText("33");
    await expect(page.getByTestId("count-updates")).toContainText("0");

    // The settings' page size (24) first; the second page holds the rest.
    await expect(results(page)).toHaveText("共 33 个应用");
    await expect(cards(page)).toHaveCount(24);
    await page.getByRole("button", { name: "第 2 页" }).click();
    await expect(cards(page)).toHaveCount(9);

    // Both sources carry categories: their top-level names are prefixed with the source's name;
    // a parent includes its children.
    const nav = page.getByRole("navigation", { name: "分类" });
    await expect(nav.getByRole("button", { name: /^Alpha \/ Tools/ })).toContainText("20");
    await expect(nav.getByRole("button", { name: /^Beta \/ Media/ })).toContainText("3");
    await nav.getByRole("button", { name: /^Alpha \/ Tools/ }).click();
    await expect(results(page)).toHaveText("共 20 个应用");
    await nav.getByRole("button", { name: /^Editors/ }).click();
    await expect(results(page)).toHaveText("共 10 个应用");
    await nav.getByRole("button", { name: /^Beta \/ Media/ }).click();
    await expect(cards(page)).toHaveCount(3);

    // Recent first, then by name; the page size changes to 12.
    const sortBy = (label: string) => page.getByRole("combobox", { name: "排序" }).selectOption({ label });
    await sortBy("最近更新");
    await expect(cards(page)).toHaveText([/Beta Recorder/, /Beta Mixer/, /Beta Player/]);
    await sortBy("名称");
    await expect(cards(page)).toHaveText([/Beta Mixer/, /Beta Player/, /Beta Recorder/]);
    await nav.getByRole("button", { name: /^全部应用/ }).click();
    await page.getByRole("combobox", { name: "每页数量" }).selectOption("12");
    await expect(cards(page)).toHaveCount(12);
    await expect(cards(page).first()).toContainText("Alpha 01");
    await expect(page.getByRole("button", { name: "第 3 页" })).toBeVisible();

    // The app without a download cannot be installed.
    await page.getByRole("button", { name: "第 3 页" }).click();
    await expect(page.getByRole("article", { name: "Alpha 30" }).getByRole("button", { name: /不可安装/ })).toBeDisabled();

    await page.getByRole("button", { name: "查看 Alpha 30 的详情" }).click();
    await expect(page.getByRole("heading", { name: "安装应用" })).toBeHidden();
    await expect(page.getByTestId("catalogue-cards")).toBeHidden();
  } finally {
    await second.stop();
  }
});

test("search, and filters by source and status", async ({ page, store }) => {
  const second = await seed(store);
  try {
    // Alpha 02 installed at 1.0.0, then published at 1.1.0: an update.
    await store.api("POST", "/install", { appId: await cachedAppId(store.api, "org.alpha.app2") });
    const app2 = store.catalogue.currentApps[1];
    app2.latestVersion = store.catalogue.version(app2.packageId, "1.1.0");
    app2.versions = [app2.latestVersion];
    await store.api("POST", "/sources/sync");
    await page.goto("/");
    await expect(results(page)).toHaveText("共 33 个应用");
    await expect(page.getByTestId("count-updates")).toContainText("1");

    // A keyword, typed and entered, matches without regard to case.
    await search(page).fill("zebra");
    await expect(cards(page)).toHaveText([/Zebra Notes/]);
    await search(page).press("Enter");
    await expect(page.getByText("关键词：zebra")).toBeVisible();
    await page.getByRole("button", { name: "移除条件 关键词：zebra" }).click();
    await expect(results(page)).toHaveText("共 33 个应用");

    // Source is, is any of, is not.
    await pick(page, "source:", "来源是 Beta");
    await expect(results(page)).toHaveText("共 3 个应用");
    await pick(page, "source:", "来源是 Alpha");
    await expect(results(page)).toHaveText("共 33 个应用");
    await page.getByRole("button", { name: "清除全部条件" }).click();
    await pick(page, "-source", "来源不是 Alpha");
    await expect(results(page)).toHaveText("共 3 个应用");
    await page.getByRole("button", { name: "清除全部条件" }).click();

    // Status: the installed app has an update; the one without a download is incomplete.
    await pick(page, "status:", "状态是 已安装");
    await expect(cards(page)).toHaveCount(1);
    const installed = page.getByRole("article", { name: "Alpha 02" });
    await expect(installed.getByText("可更新 1.0.0 → 1.1.0")).toBeVisible();
    await expect(installed.getByRole("button", { name: "更新 Alpha 02" })).toBeEnabled();
    await page.getByRole("button", { name: "移除条件 状态是 已安装" }).click();
    await pick(page, "status", "状态是 有更新");
    await expect(cards(page)).toHaveText([/Alpha 02/]);
    await page.getByRole("button", { name: "移除条件 状态是 有更新" }).click();
    await pick(page, "status", "状态是 信息不全");
    await expect(cards(page)).toHaveText([/Alpha 30/]);
    await page.getByRole("button", { name: "移除条件 状态是 信息不全" }).click();
    await pick(page, "status", "状态不是 可安装");
    await expect(cards(page)).toHaveText([/Alpha 30/]);

    // A filter that matches nothing offers to clear them.
    await search(page).fill("no such app");
    await expect(page.getByTestId("catalogue-no-match")).toBeVisible();
    await search(page).fill("");

  } finally {
    await second.stop();
  }
});

test("filters, category, sort, page size and page survive a view switch", async ({ page, store }) => {
  const second = await seed(store);
  try {
    await page.goto("/");
    await expect(results(page)).toHaveText("共 33 个应用");
    await pick(page, "source:", "来源是 Alpha");
    await page.getByRole("navigation", { name: "分类" }).getByRole("button", { name: /^Alpha \/ Tools/ }).click();
    await page.getByRole("combobox", { name: "排序" }).selectOption({ label: "名称" });
    await page.getByRole("combobox", { name: "每页数量" }).selectOption("12");
    await page.getByRole("button", { name: "第 2 页" }).click();
    await expect(cards(page).first()).toContainText("Alpha 21");
    await page.getByRole("button", { name: "历史" }).click();
    await expect(page.getByTestId("catalogue-cards")).toBeHidden();
    await page.getByRole("button", { name: "安装", exact: true }).click();
    await expect(page.getByRole("button", { name: "移除条件 来源是 Alpha" })).toBeVisible();
    await expect(page.getByRole("combobox", { name: "排序" })).toHaveValue("name");
    await expect(page.getByRole("combobox", { name: "每页数量" })).toHaveValue("12");
    await expect(results(page)).toHaveText("共 20 个应用");
    await expect(cards(page).first()).toContainText("Alpha 21");
  } finally {
    await second.stop();
  }
});

test("without sources the view offers Sources; a failed load shows in place and is retried", async ({ page, store }) => {
  await page.goto("/");
  // The first start without sources goes to Sources; back in Install, the view offers it too.
  await page.getByRole("button", { name: "安装", exact: true }).click();
  await expect(page.getByTestId("catalogue-no-sources")).toBeVisible();
  await page.getByRole("button", { name: "打开源管理" }).click();
  await expect(page.getByRole("button", { name: "源", exact: true })).toHaveAttribute("aria-current", "page");

  store.catalogue.setApps([store.catalogue.app({ name: "Notes" })]);
  await store.addSource({ name: "Home" });
  let failures = 1;
  await page.route((url) => url.pathname === "/api/client/v1/apps", (route) =>
    failures-- > 0
      ? route.fulfill({ status: 500, contentType: "application/json", body: '{"code":"APP_LIST_FAILED","message":"Could not list apps"}' })
      : route.continue(),
  );
  await page.reload();
  await expect(page.getByTestId("catalogue-error")).toContainText("Could not list apps");
  await expect(page.getByRole("article", { name: "Notes" })).toBeVisible();
  await expect(page.getByTestId("catalogue-error")).toBeHidden();
});

test("screenshots of the Install view in both languages", async ({ page, store }) => {
  // Two reloads and an accessibility check of a full page in each language.
  test.slow();
  const second = await seed(store);
  try {
    await store.api("POST", "/install", { appId: await cachedAppId(store.api, "org.alpha.app2") });
    await page.goto("/");
    const ready = async (p: Page) => {
      await expect(p.getByTestId("catalogue-cards").getByRole("article")).toHaveCount(24);
      await expect(p.locator("article img").first()).toBeVisible();
    };
    await ready(page);
    await snap(page, "catalogue", { ready });
  } finally {
    await second.stop();
  }
});

test("cards show their whole names and an open category's count upright", async ({ page, store }) => {
  const { catalogue } = store;
  catalogue.setCategories([
    { id: 1, name: "Network", slug: "net", sortOrder: 1 },
    { id: 2, name: "Filters", slug: "filters", parentId: 1 },
  ]);
  const names = ["Filter", "Family Edition", "Parental Pro", "Lite", "Server Cluster"].map(
    (edition) => `AdShield DNS ${edition}`,
  );
  catalogue.setApps(names.map((name, i) => catalogue.app({ name, categoryId: i < 3 ? 2 : 1 })));
  await store.addSource({ name: "Home" });
  await page.goto("/");

  for (const name of names) {
    const title = page.getByRole("button", { name: `查看 ${name} 的详情` });
    await expect(title).toHaveAttribute("title", name);
    // Two lines hold each of these names whole.
    const clipped = await title.evaluate((el) => el.scrollHeight > el.clientHeight + 1);
    expect(clipped, name).toBe(false);
  }

  const nav = page.getByRole("navigation", { name: "分类" });
  await nav.getByRole("button", { name: /^Network/ }).click();
  await expect(nav.getByRole("button", { name: /^Filters/ })).toBeVisible();
  // Read once the opening's transitions have ended: a turn under way would show only part of it.
  const count = nav.getByRole("button", { name: /^Network/ }).locator(".mantine-NavLink-section[data-position='right']");
  await settled(count);
  const transform = await count.evaluate((el) => getComputedStyle(el).transform);
  expect(transform).toBe("none");
});

test("an older version than the installed one is offered as a rollback, in both languages", async ({ page, store }) => {
  const { catalogue } = store;
  catalogue.setApps([
    catalogue.app({ name: "Notes", packageId: "org.notes", latestVersion: catalogue.version("org.notes", "2.7.3") }),
  ]);
  await store.addSource({ name: "Main" });
  await store.api("POST", "/install", { appId: await cachedAppId(store.api, "org.notes") });

  // Another source still has an older copy of the same package.
  const other = new CatalogueStandin();
  await other.start();
  try {
    other.setApps([other.app({ id: 500, name: "Notes (mirror)", packageId: "org.notes", latestVersion: other.version("org.notes", "1.3.0") })]);
    const created = await store.api<{ source: { id: number } }>("POST", "/sources", {
      name: "Mirror",
      url: other.url,
      password: "",
      groupCodes: [],
      chatEnabled: true,
    });
    await store.api("POST", `/sources/${created.source.id}/sync`);
    await page.goto("/");
    for (const [lang, rollback, reinstall] of [
      ["zh", "回退", "重新安装"],
      ["en", "Roll back", "Reinstall"],
    ] as const) {
      if (lang === "en") await switchLanguage(page, "en");
      const older = page.getByRole("article", { name: "Notes (mirror)" });
      await expect(older.getByRole("button", { name: new RegExp(`^${rollback} `) })).toBeEnabled();
      await expect(older.getByRole("button", { name: new RegExp(`^${reinstall} `) })).toHaveCount(0);
      await expect(page.getByRole("article", { name: "Notes", exact: true }).getByRole("button", { name: new RegExp(`^${reinstall} `) })).toBeVisible();
      await older.getByRole("button").first().click();
      await expect(page.getByTestId("app-detail").getByRole("button", { name: rollback, exact: true })).toBeVisible();
      await page.getByTestId("app-detail").getByRole("button", { name: lang === "zh" ? "返回" : "Back", exact: true }).click();
    }
  } finally {
    await other.stop();
  }
});

test("while the catalogue cannot be read its counts are unknown, not 0", async ({ page, store }) => {
  store.catalogue.setApps([store.catalogue.app({ name: "Notes" })]);
  await store.addSource({ name: "Home" });
  let failing = true;
  await page.route(
    (url) => url.pathname === "/api/client/v1/apps",
    (route) =>
      failing
        ? route.fulfill({ status: 500, json: { error: { code: "APP_LIST_FAILED", message: "Could not list apps" } } })
        : route.continue(),
  );
  await page.goto("/");
  await expect(page.getByTestId("catalogue-error")).toBeVisible();
  for (const id of ["count-apps", "count-updates"]) {
    await expect(page.getByTestId(id).getByTestId("unknown-figure")).toBeVisible();
    await expect(page.getByTestId(id)).not.toContainText("0");
  }
  await expect(page.getByTestId("count-sources")).toContainText("1");
  failing = false;
  await expect(page.getByRole("article", { name: "Notes" })).toBeVisible();
  await expect(page.getByTestId("count-apps")).toContainText("1");
  await expect(page.getByTestId("count-updates")).toContainText("0");
});

test("the first page of cards shows while the next pages are still on their way", async ({ page, store }) => {
  const { catalogue } = store;
  catalogue.setApps(Array.from({ length: 150 }, (_, i) => catalogue.app({ name: `Bulk ${String(i + 1).padStart(3, "0")}`, screenshots: [] })));
  await store.addSource({ name: "Home" });
  // The second page of the catalogue waits until the test has seen the first one's cards.
  let release!: () => void;
  const held = new Promise<void>((resolve) => (release = resolve));
  const asked: string[] = [];
  await page.route(
    (url) => url.pathname === "/api/client/v1/apps",
    async (route) => {
      const pageNumber = new URL(route.request().url()).searchParams.get("page") ?? "";
      asked.push(pageNumber);
      if (pageNumber !== "1") await held;
      await route.continue();
    },
  );
  await page.goto("/");
  await expect(cards(page)).toHaveCount(24);
  await expect(cards(page).first()).toContainText("Bulk 001");
  // Not all of it yet: the count is not a figure until the last page.
  await expect(page.getByTestId("count-apps").getByTestId("unknown-figure")).toBeVisible();
  await expect.poll(() => asked).toEqual(["1", "2"]);
  release();
  await expect(page.getByTestId("count-apps")).toContainText("150");
  await expect(results(page)).toHaveText("共 150 个应用");
  expect(asked).toEqual(["1", "2"]);
});

test("a later page that fails shows its error over the first cards, and the load is retried", async ({ page, store }) => {
  const { catalogue } = store;
  catalogue.setApps(Array.from({ length: 150 }, (_, i) => catalogue.app({ name: `Bulk ${String(i + 1).padStart(3, "0")}`, screenshots: [] })));
  await store.addSource({ name: "Home" });
  let failures = 1;
  const asked: string[] = [];
  await page.route(
    (url) => url.pathname === "/api/client/v1/apps",
    (route) => {
      const pageNumber = new URL(route.request().url()).searchParams.get("page") ?? "";
      asked.push(pageNumber);
      return pageNumber === "2" && failures-- > 0
        ? route.fulfill({ status: 500, json: { error: { code: "APP_LIST_FAILED", message: "Could not list apps" } } })
        : route.continue();
    },
  );
  await page.goto("/");
  await expect(page.getByTestId("catalogue-error")).toContainText("Could not list apps");
  await expect(cards(page).first()).toContainText("Bulk 001");
  // The retry reads the catalogue again from its first page, and then holds all of it.
  await expect(results(page)).toHaveText("共 150 个应用");
  await expect(page.getByTestId("catalogue-error")).toBeHidden();
  expect(asked).toEqual(["1", "2", "1", "2"]);
});
