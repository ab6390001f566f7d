import type { Page } from "@playwright/test";
import { expect, LANGUAGE_KEY, openView, recordNotifications, settled, snap, switchLanguage, test } from "./fixtures";

const nav = (page: Page) => page.getByRole("navigation");
const currentView = (page: Page) => nav(page).locator('[aria-current="page"]');

test.describe("first navigation", () => {
  test("with no sources the page starts on Sources", async ({ page }) => {
    await page.goto("/");
    await expect(currentView(page)).toHaveText("源");
  });

  test("with a source the page starts on Install", async ({ page, store }) => {
    store.catalogue.setApps([store.catalogue.app({ name: "Notes" })]);
    await store.addSource();
    await page.goto("/");
    // Install is the page's view before the sources answer too: it stays once they have.
    await expect(page.getByRole("article", { name: "Notes" })).toBeVisible();
    await expect(currentView(page)).toHaveText("安装");
  });
});

test("the language switch changes the texts and the page language, and is kept", async ({ page }) => {
  await page.goto("/");
  await openView(page, "history");
  await expect(page.locator("html")).toHaveAttribute("lang", "zh-CN");
  await expect(nav(page).getByText("设置")).toBeVisible();

  await page.getByTestId("language-select").selectOption({ label: "English" });
  await expect(page.locator("html")).toHaveAttribute("lang", "en");
  await expect(nav(page).getByText("Settings")).toBeVisible();
  await expect(nav(page).getByText("设置")).toHaveCount(0);

  await expect(currentView(page)).toHaveText("History");

  await page.reload();
  await expect(page.locator("html")).toHaveAttribute("lang", "en");
  await expect(nav(page).getByText("Settings")).toBeVisible();
  expect(await page.evaluate((key) => localStorage.getItem(key), LANGUAGE_KEY)).toBe("en");
});

test.describe("themes", () => {
  test.use({ colorScheme: "light" });

  test("the mode goes from system to light to dark and is kept", async ({ page }) => {
    await page.goto("/");
    const html = page.locator("html");
    const mode = page.getByTestId("theme-mode");
    await expect(mode).toHaveAttribute("aria-label", /跟随系统/);
    await expect(html).toHaveAttribute("data-mantine-color-scheme", "light");

    await mode.click();
    await expect(mode).toHaveAttribute("aria-label", /浅色/);
    await mode.click();
    await expect(mode).toHaveAttribute("aria-label", /深色/);
    await expect(html).toHaveAttribute("data-mantine-color-scheme", "dark");

    await page.reload();
    await expect(mode).toHaveAttribute("aria-label", /深色/);
    await expect(html).toHaveAttribute("data-mantine-color-scheme", "dark");
  });

  test("the colour theme changes the primary colour and is kept", async ({ page }) => {
    await page.goto("/");
    const current = currentView(page);
    await expect(current).toBeVisible();
    // Read once the item has settled: a colour under a transition is neither theme's.
    const colour = async () => {
      await settled(current);
      return current.evaluate((el) => getComputedStyle(el).color);
    };
    const before = await colour();

    await page.getByTestId("theme-select").selectOption({ label: "森林" });
    await expect(page.getByTestId("theme-select")).toHaveValue("forest");
    await expect.poll(colour).not.toBe(before);
    const forest = await colour();

    await page.reload();
    await expect(page.getByTestId("theme-select")).toHaveValue("forest");
    await expect.poll(colour).toBe(forest);
  });

  test("the colour themes are named in the page's language", async ({ page }) => {
    await page.goto("/");
    for (const [lang, names] of [
      ["zh", ["海洋", "森林", "日落", "葡萄", "青绿", "玫瑰", "石板"]],
      ["en", ["Ocean", "Forest", "Sunset", "Grape", "Teal", "Rose", "Slate"]],
    ] as const) {
      await switchLanguage(page, lang);
      await expect(page.getByTestId("theme-select").getByRole("option")).toHaveText([...names]);
    }
  });
});

test.describe("sign-in", () => {
  test.use({ oidc: true });

  test("without a session the sign-in panel shows and its button starts the sign-in", async ({ page, store }) => {
    const calls: string[] = [];
    page.on("request", (r) => {
      const u = new URL(r.url());
      if (u.pathname.startsWith("/api/")) calls.push(`${r.method()} ${u.pathname}`);
    });
    await page.goto("/?view=x#top");
    const panel = page.getByRole("heading", { name: "需要登录" });
    await expect(panel).toBeVisible();
    expect(calls).toEqual(["GET /api/client/v1/auth/me"]);

    const started = page.waitForResponse((r) => new URL(r.url()).pathname === "/auth/oidc/start");
    await page.getByRole("main").getByRole("button", { name: "登录" }).click();
    const start = await started;
    const next = new URL(start.url()).searchParams.get("next");
    expect(next).toBe("/?view=x#top");
    expect(start.status()).toBe(302);
    const location = new URL(start.headers()["location"] ?? "");
    expect(location.pathname).toBe("/authorize");
    expect(location.searchParams.get("client_id")).toBe("store-e2e");
    expect(location.searchParams.get("redirect_uri")).toBe(`${store.url}/auth/oidc/callback`);
    expect(calls).toEqual(["GET /api/client/v1/auth/me"]);
  });

  test("Log out leads to the sign-in panel with auth/me as the only call", async ({ page }) => {
    // A signed-in session cannot be made against the stand-in provider: the page is told it has
    // one (an answer of the service's form), until it logs out.
    let signedIn = true;
    const user = { id: "erin", displayName: "Erin", source: "oidc" };
    await page.route("**/api/client/v1/auth/me", (route) =>
      route.fulfill({
        json: signedIn
          ? { authenticated: true, oidcEnabled: true, user, nimbroClient: false }
          : { authenticated: false, oidcEnabled: true, nimbroClient: false },
      }),
    );
    await page.route("**/api/client/v1/auth/logout", (route) => {
      signedIn = false;
      return route.fulfill({ json: { ok: true } });
    });
    // The service would answer the rest 401 without a session; the page gets empty lists.
    await page.route("**/api/client/v1/sources", (route) => route.fulfill({ json: { sources: [] } }));
    await page.route("**/api/client/v1/settings", (route) => route.fulfill({ json: { settings: {} } }));
    await page.route("**/api/client/v1/installed", (route) => route.fulfill({ json: { apps: [] } }));
    await page.route("**/api/client/v1/history**", (route) => route.fulfill({ json: { history: [] } }));
    await page.route("**/api/client/v1/apps**", (route) => route.fulfill({ json: { apps: [] } }));
    await page.goto("/");
    await openView(page, "install");
    await expect(page.getByTestId("catalogue-no-sources")).toBeVisible();

    const calls: string[] = [];
    page.on("request", (r) => {
      const u = new URL(r.url());
      if (u.pathname.startsWith("/api/")) calls.push(`${r.method()} ${u.pathname}`);
    });
    await page.getByTestId("account-menu").click();
    await page.getByRole("menuitem", { name: "退出登录" }).click();
    await expect(page.getByRole("heading", { name: "需要登录" })).toBeVisible();
    await expect.poll(() => calls).toContain("GET /api/client/v1/auth/me");
    expect(calls).toEqual(["POST /api/client/v1/auth/logout", "GET /api/client/v1/auth/me"]);
  });

  test("the sign-in panel in both languages", async ({ page }) => {
    await page.goto("/");
    await expect(page.getByRole("heading", { name: "需要登录" })).toBeVisible();
    await snap(page, "sign-in", {
      ready: (p) => expect(p.getByRole("heading", { name: /需要登录|Sign-in required/ })).toBeVisible(),
    });
  });
});

test.describe("a failed call", () => {
  // The sync-all answer is replaced for these cases (in the service's error form): the service
  // itself answers it with 200.
  const cases = [
    {
      what: "a translated code shows the client's own text, not the service's message",
      status: 422,
      body: JSON.stringify({ error: { code: "VALIDATION_ERROR", message: "service text that must not show" } }),
      shown: "输入内容无效，请检查后重试",
      hidden: "service text that must not show",
    },
    {
      what: "another code shows the page's words, the service's message after them",
      status: 500,
      body: JSON.stringify({ error: { code: "SOURCE_LIST_FAILED", message: "Could not list sources" } }),
      shown: "全部同步失败：无法读取源列表（详情：Could not list sources）",
    },
    {
      what: "an answer that is not JSON is told by its status",
      status: 502,
      body: "<html>bad gateway</html>",
      shown: "全部同步失败：服务无法从上游获得回答，请稍后再试（详情：HTTP 502）",
    },
  ];
  for (const c of cases) {
    test(c.what, async ({ page, store }) => {
      store.catalogue.setApps([store.catalogue.app({ name: "Notes" })]);
      await store.addSource();
      await page.route("**/api/client/v1/sources/sync", (route) =>
        route.fulfill({ status: c.status, contentType: "application/json", body: c.body }),
      );
      await page.goto("/");
      await expect(currentView(page)).toHaveText("安装");
      // The card shows once the sources and their catalogue have answered.
      await expect(page.getByRole("article", { name: "Notes" })).toBeVisible();
      await page.getByTestId("sync-all-top").click();
      await expect(page.getByText(c.shown)).toBeVisible();
      if (c.hidden) await expect(page.getByText(c.hidden)).toHaveCount(0);
    });
  }
});

test.describe("Sync all in the top bar", () => {
  test("tells how many sources synced and failed, in both languages", async ({ page, store }) => {
    await store.addSource({ name: "Home", sync: false });
    await store.api("POST", "/sources", { name: "Gone", url: `${store.catalogue.origin}/missing/index.json` });
    await page.goto("/");
    const notice = page.getByTestId("dock").getByRole("alert");
    await expect(page.getByTestId("count-sources")).toContainText("2");
    await page.getByTestId("sync-all-top").click();
    await expect(notice).toHaveText("同步完成：成功 1 个，失败 1 个");
    // A failure among them stays until it is closed.
    await notice.getByRole("button", { name: "关闭" }).click();
    await expect(notice).toHaveCount(0);

    await switchLanguage(page, "en");
    await page.getByTestId("sync-all-top").click();
    await expect(notice).toHaveText("Sync finished: 1 synced, 1 failed");
  });
});

test("Sync all before the sources have answered syncs them, not the empty list", async ({ page, store }) => {
  store.catalogue.setApps([store.catalogue.app({ name: "Notes" })]);
  await store.addSource({ sync: false });
  let answerSources = () => {};
  const sourcesHeld = new Promise<void>((resolve) => (answerSources = resolve));
  await page.route("**/api/client/v1/sources", async (route) => {
    if (route.request().method() === "GET") await sourcesHeld;
    await route.fallback();
  });
  const notifications = await recordNotifications(page);
  await page.goto("/");
  const synced = page.waitForRequest(
    (r) => r.method() === "POST" && new URL(r.url()).pathname === "/api/client/v1/sources/sync",
  );
  await page.getByTestId("sync-all-top").click();
  await synced;
  answerSources();
  await expect.poll(notifications).toContainEqual("同步完成：成功 1 个，失败 0 个");
  await expect(page.getByRole("article", { name: "Notes" })).toBeVisible();
  expect(await notifications()).not.toContainEqual(expect.stringContaining("请先添加一个源"));
  await expect(currentView(page)).toHaveText("安装");
});

test.describe("with the language taken from the browser", () => {
  test.use({ locale: "en-US" });

  test("source rows and cards write their times in the same English style", async ({ page, store }) => {
    store.catalogue.setApps([store.catalogue.app({ name: "Notes" })]);
    await store.addSource({ name: "Home" });
    await page.goto("/");
    await expect(page.locator("html")).toHaveAttribute("lang", "en");
    // en-US: "01/01, 00:00"; the Chinese style has no comma.
    const englishTime = /\d\d\/\d\d, \d\d:\d\d/;
    await expect(page.getByRole("article", { name: "Notes" })).toContainText("Updated: 01/01, 00:00");
    await openView(page, "sources");
    await expect(page.getByTestId("source-row").first()).toContainText(englishTime);
  });

  test("is not stored, so that the next visit follows the browser; a language chosen in the bar is", async ({ page }) => {
    const stored = () => page.evaluate((key) => localStorage.getItem(key), LANGUAGE_KEY);
    await page.goto("/");
    await expect(page.locator("html")).toHaveAttribute("lang", "en");
    expect(await stored()).toBeNull();
    await page.getByTestId("language-select").selectOption({ label: "中文" });
    await expect(page.locator("html")).toHaveAttribute("lang", "zh-CN");
    expect(await stored()).toBe("zh");
  });
});
