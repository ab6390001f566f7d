import type { Page } from "@playwright/test";
import { expect, LANGUAGE_KEY, openView, snap, test } from "./fixtures";

const nav = (page: Page) => page.getByRole("navigation");
const currentView = (page: Page) => nav(page).locator('[aria-current="page"]');

test.describe("first navigation", () => {
  test("with no sources the page starts on Sources", async ({ page }) => {
    await page.goto("/");
    await expect(currentView(page)).toHaveText("源");
  });

  test("with a source the page starts on Install", async ({ page, store }) => {
    store.catalogue.setApps([store.catalogue.app()]);
    await store.addSource();
    await page.goto("/");
    await expect(currentView(page)).toHaveText("安装");
  });
});

test("the language switch changes the texts and the page language, and is kept", async ({ page }) => {
  await page.goto("/");
  await openView(page, "history");
  await expect(page.locator("html")).toHaveAttribute("lang", "zh-CN");
  await expect(nav(page).getByText("设置")).toBeVisible();

  await page.getByTestId("language-select").click();
  await page.getByRole("option", { name: "English" }).click();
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
    const colour = () => current.evaluate((el) => getComputedStyle(el).color);
    const before = await colour();

    await page.getByTestId("theme-select").click();
    await page.getByRole("option", { name: "forest" }).click();
    await expect(page.getByTestId("theme-select")).toHaveValue("forest");
    await expect.poll(colour).not.toBe(before);
    const forest = await colour();

    await page.reload();
    await expect(page.getByTestId("theme-select")).toHaveValue("forest");
    await expect.poll(colour).toBe(forest);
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
      what: "another code shows the service's message",
      status: 500,
      body: JSON.stringify({ error: { code: "SOURCE_LIST_FAILED", message: "Could not list sources" } }),
      shown: "Could not list sources",
    },
    {
      what: "an answer that is not JSON shows the status",
      status: 502,
      body: "<html>bad gateway</html>",
      shown: "HTTP 502",
    },
  ];
  for (const c of cases) {
    test(c.what, async ({ page, store }) => {
      store.catalogue.setApps([store.catalogue.app()]);
      await store.addSource();
      await page.route("**/api/client/v1/sources/sync", (route) =>
        route.fulfill({ status: c.status, contentType: "application/json", body: c.body }),
      );
      await page.goto("/");
      await expect(currentView(page)).toHaveText("安装");
      await page.getByTestId("sync-all-top").click();
      await expect(page.getByText(c.shown)).toBeVisible();
      if (c.hidden) await expect(page.getByText(c.hidden)).toHaveCount(0);
    });
  }
});
