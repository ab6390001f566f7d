// The page as phones and desktops show it: every view and dialog fits 390 px without sideways
// scrolling, the top bar's controls stay on screen, lists keep their columns, the Install view's
// first screen shows an app card, the Messages composer stays in view, and what floats
// (announcements, notices, an install's activity) covers no control. Screenshots at 390x844 go to
// build/e2e-screenshots/phone-*.png. Boxes are measured once the part measured has settled: a
// dialog still growing in, or the phone's menu still sliding away, is not where it stays.
import type { Locator, Page } from "@playwright/test";
import { mkdirSync } from "node:fs";
import path from "node:path";
import common from "../src/i18n/common";
import shellTexts from "../src/i18n/shell";
import { cachedAppId, DEVICE_USER, expect, openView, recordNotifications, settled, switchLanguage, test, type Store, type ViewName } from "./fixtures";
import { SCREENSHOT_DIR } from "./support/paths";

const PHONE = { width: 390, height: 844 };

// Seeds one source with chat, categories and an announcement, apps installed at an older version,
// a history, a conversation with a long peer name, and a second source that fails.
async function seed(store: Store) {
  const { catalogue } = store;
  catalogue.setChatEnabled(true);
  catalogue.setCategories([
    { id: 1, name: "Network tools", slug: "net", sortOrder: 1 },
    { id: 2, name: "Filters", slug: "filters", parentId: 1 },
  ]);
  catalogue.setAnnouncements([
    { id: 1, enabled: true, level: "info", title: "Maintenance tonight", body: "The source is down from 22:00 to 23:00 for an upgrade of its storage.", updatedAt: "2026-01-01T00:00:00Z" },
  ]);
  const apps = ["Filter", "Family Edition", "Parental Pro", "Lite", "Server Cluster"].map((edition, i) =>
    catalogue.app({ name: `AdShield DNS ${edition}`, packageId: `org.adshield.dns${i}`, categoryId: i % 2 ? 2 : 1 }),
  );
  catalogue.setApps(apps);
  const source = await store.addSource({ name: "Home" });
  const { apps: cached } = await store.api<{ apps: { id: number }[] }>("GET", "/apps?pageSize=100");
  for (const a of cached.slice(0, 2)) await store.api("POST", "/install", { appId: a.id });
  catalogue.setApps(apps.map((a, i) => (i === 0 ? { ...a, latestVersion: catalogue.version(a.packageId, "1.1.0"), versions: undefined } : a)));
  await store.api("POST", `/sources/${source.id}/sync`);
  const conv = catalogue.addConversation({
    peer: { displayName: "The AdShield DNS support team with a long name", avatarUrl: "" },
    appName: "AdShield DNS Filter",
  });
  catalogue.pushChat(conv.id, "Thanks for the report; a fix is on the way in the next release of the filter.");
  catalogue.pushChat(conv.id, "Second message");
  await store.api("POST", "/sources", { name: "A second source with a long name that fails", url: `${catalogue.origin}/missing/index.json` });
  await store.api("POST", "/sources/sync");
}

const navLabel = new RegExp(`^(${shellTexts.zh.navigation}|${shellTexts.en.navigation})$`);

/** Opens a view through the phone's navigation menu. */
async function openOnPhone(page: Page, view: ViewName) {
  await page.getByRole("button", { name: navLabel }).click();
  await openView(page, view);
}

/** Neither the page nor its main area scrolls sideways. */
async function expectNoSideScroll(page: Page, what: string) {
  await expect
    .poll(
      async () => {
        await settled(page);
        return page.evaluate(() => {
          const main = document.getElementById("store-main")!;
          return Math.max(document.documentElement.scrollWidth - window.innerWidth, main.scrollWidth - main.clientWidth);
        });
      },
      { message: `${what} scrolls sideways` },
    )
    .toBeLessThanOrEqual(0);
}

/** The element is inside the window, left to right. */
async function expectOnScreen(locator: Locator, what: string) {
  await settled(locator);
  const box = await locator.boundingBox();
  expect(box, what).not.toBeNull();
  expect(box!.x, what).toBeGreaterThanOrEqual(0);
  expect(box!.x + box!.width, what).toBeLessThanOrEqual(PHONE.width);
}

/** The element lies whole inside the main area's visible part (between the top bar and the dock). */
async function expectInMainView(page: Page, locator: Locator, what: string) {
  await settled(page.locator("#store-main"));
  const box = await locator.boundingBox();
  const main = await page.locator("#store-main").boundingBox();
  expect(box, what).not.toBeNull();
  expect(box!.y, `${what}: top`).toBeGreaterThanOrEqual(main!.y);
  expect(box!.y + box!.height, `${what}: bottom`).toBeLessThanOrEqual(main!.y + main!.height);
  expect(box!.x, `${what}: left`).toBeGreaterThanOrEqual(main!.x);
  expect(box!.x + box!.width, `${what}: right`).toBeLessThanOrEqual(main!.x + main!.width);
}

/** The main area shows all it holds without scrolling up or down. */
async function expectNoMainScroll(page: Page, what: string) {
  await settled(page.locator("#store-main"));
  const over = await page.locator("#store-main").evaluate((el) => el.scrollHeight - el.clientHeight);
  expect(over, `${what} scrolls the main area`).toBeLessThanOrEqual(1);
}

async function shoot(page: Page, name: string) {
  mkdirSync(SCREENSHOT_DIR, { recursive: true });
  const lang = (await page.locator("html").getAttribute("lang")) === "en" ? "en" : "zh";
  await page.screenshot({ path: path.join(SCREENSHOT_DIR, `phone-${name}-${lang}.png`), animations: "disabled" });
}

/**
 * Clicking the middle of each control that is in view (in the window, and in the main area's view
 * for the main area's controls) reaches that control, not something laid over it.
 */
async function expectUncovered(controls: Locator, what: string) {
  // What floats over the controls may be anywhere on the page.
  await settled(controls.page());
  const hits = await controls.evaluateAll((els) => {
    const main = document.getElementById("store-main")!;
    const view = (el: Element) => (main.contains(el) ? main.getBoundingClientRect() : new DOMRect(0, 0, innerWidth, innerHeight));
    return els
      .map((el) => {
        const r = el.getBoundingClientRect();
        return { el, x: r.left + r.width / 2, y: r.top + r.height / 2, seen: r.width > 0 && r.height > 0 };
      })
      .filter(({ el, x, y, seen }) => {
        const v = view(el);
        return seen && x > v.left && x < v.right && y > v.top && y < v.bottom;
      })
      .map(({ el, x, y }) => {
        const hit = document.elementFromPoint(x, y);
        return { label: el.textContent ?? "", reached: !!hit && (el === hit || el.contains(hit)) };
      });
  });
  expect(hits.length, what).toBeGreaterThan(0);
  expect(hits.filter((h) => !h.reached), what).toEqual([]);
}

// Escape closes a modal; wait until it has gone, or the next dialog's check would see both.
async function closeDialog(page: Page) {
  await page.keyboard.press("Escape");
  await expect(page.getByRole("dialog")).toHaveCount(0);
}

test.describe("at 390 px", () => {
  test.use({ viewport: PHONE, platformUser: DEVICE_USER });
  // Seeds through the service, then walks every view and dialog in both languages.
  test.slow();

  test("every view and dialog fits without sideways scrolling, in both languages", async ({ page, store }) => {
    await seed(store);
    await page.goto("/");
    const bar = page.getByRole("banner");
    for (const lang of ["zh", "en"] as const) {
      await switchLanguage(page, lang);
      // The title stays on one line and the bar's controls on screen.
      const title = bar.getByText(common[lang].storeName, { exact: true });
      await expect(title).toBeVisible();
      await settled(title);
      expect((await title.boundingBox())!.height).toBeLessThan(40);
      for (const id of ["display-controls", "sync-all-top-compact", "account-menu"]) {
        await expectOnScreen(bar.getByTestId(id), `${id} in ${lang}`);
      }
      await expect(page.getByTestId("catalogue-cards").getByRole("article").first()).toBeVisible();
      await expectNoSideScroll(page, `install in ${lang}`);
      await shoot(page, "install");

      await page.getByTestId("display-controls").click();
      await expect(page.getByRole("dialog").getByTestId("language-select")).toBeVisible();
      await expectNoSideScroll(page, `display controls in ${lang}`);
      await shoot(page, "display-controls");
      // The popover keeps the focus on its button, so the button closes it.
      await page.getByTestId("display-controls").click();
      await expect(page.getByRole("dialog")).toHaveCount(0);

      await page.getByRole("article").first().getByRole("button").first().click();
      await expect(page.getByTestId("app-detail")).toBeVisible();
      await expectNoSideScroll(page, `detail in ${lang}`);
      await shoot(page, "detail");

      const views: [ViewName, (p: Page) => Promise<void>][] = [
        ["installed", (p) => expect(p.getByTestId("installed-row").first()).toBeVisible()],
        ["messages", (p) => expect(p.getByTestId("conversation").first()).toBeVisible()],
        ["sources", (p) => expect(p.getByTestId("source-row")).toHaveCount(2)],
        [
          "history",
          async (p) => {
            // The opening load of page 1 has ended: the screenshot shows no busy Refresh.
            await expect(p.getByRole("button", { name: /^(刷新|Refresh)$/ })).toBeEnabled();
            await expect(p.getByTestId("history-row").first()).toBeVisible();
          },
        ],
        ["settings", (p) => expect(p.getByTestId("save-bar")).toBeVisible()],
      ];
      for (const [view, ready] of views) {
        await openOnPhone(page, view);
        await ready(page);
        await expectNoSideScroll(page, `${view} in ${lang}`);
        await shoot(page, view);
      }

      await openOnPhone(page, "messages");
      await page.getByTestId("conversation").first().click();
      await expect(page.getByTestId("message").first()).toBeVisible();
      await expectNoSideScroll(page, `conversation in ${lang}`);
      await shoot(page, "conversation");

      // Dialogs: adding and editing a source, Update all's confirmation.
      await openOnPhone(page, "sources");
      await page.getByTestId("sources-add").click();
      await expect(page.getByRole("dialog")).toBeVisible();
      await expectNoSideScroll(page, `add dialog in ${lang}`);
      await shoot(page, "add-source");
      await closeDialog(page);
      await page.getByTestId("source-row").first().getByTestId("source-edit").click();
      await expect(page.getByRole("dialog")).toBeVisible();
      await expectNoSideScroll(page, `edit dialog in ${lang}`);
      await shoot(page, "edit-source");
      await closeDialog(page);
      await openOnPhone(page, "installed");
      await page.getByRole("button", { name: /^(全部更新（1）|Update all \(1\))$/ }).click();
      await expect(page.getByRole("dialog")).toBeVisible();
      await expectNoSideScroll(page, `update dialog in ${lang}`);
      await shoot(page, "update-confirm");
      await closeDialog(page);
      await openOnPhone(page, "install");
    }
  });

  test("the announcement and an install's activity cover none of the cards' controls", async ({ page, store }) => {
    await seed(store);
    await store.api("PATCH", "/settings", { installSuccessDismissSeconds: 0, defaultPageSize: 24 });
    await page.goto("/");
    await expect(page.getByTestId("announcement-banner")).toBeVisible();
    const cardButtons = page.getByTestId("catalogue-cards").getByRole("button");
    await expect(cardButtons.first()).toBeVisible();
    await expectUncovered(cardButtons, "with the announcement");

    await page.getByRole("article", { name: "AdShield DNS Lite" }).getByRole("button", { name: /安装/ }).click();
    await expect(page.getByTestId("install-activity")).toHaveAttribute("data-install-status", "success");
    for (const card of await page.getByTestId("catalogue-cards").getByRole("article").all()) {
      await card.scrollIntoViewIfNeeded();
      await expectUncovered(card.getByRole("button"), "with the install's activity");
    }
    await shoot(page, "install-activity");
  });
});

test.describe("the first screen at 390x844", () => {
  test.use({ viewport: PHONE, platformUser: DEVICE_USER });
  test.slow();

  test("a whole app card shows below the announcement, the counts and the filters, in both languages", async ({
    page,
    store,
  }) => {
    await seed(store);
    const notifications = await recordNotifications(page);
    await page.goto("/");
    await expect(page.getByTestId("announcement-banner")).toBeVisible();
    // The notice of the new announcement closes by itself (it may come and go before a check sees
    // it); the first screen is measured without it.
    await expect.poll(async () => (await notifications()).some((n) => n.includes("Maintenance tonight"))).toBe(true);
    await expect(page.getByTestId("dock").getByRole("alert")).toHaveCount(0);
    for (const lang of ["zh", "en"] as const) {
      await switchLanguage(page, lang);
      await expect(page.getByTestId("announcement-banner")).toBeVisible();
      await expect(page.getByTestId("count-updates")).toContainText("1");
      const first = page.getByTestId("catalogue-cards").getByRole("article").first();
      await expect(first.getByRole("button").last()).toBeVisible();
      // Measured once the layout has settled after the language switch.
      await expect(async () => {
        expect(await page.locator("#store-main").evaluate((el) => el.scrollTop)).toBe(0);
        await expectInMainView(page, first, `the first card in ${lang}`);
      }).toPass();
      await expectNoSideScroll(page, `install in ${lang}`);
    }
  });

  test("the detail page's versions are cards with their action and SHA-256 on screen", async ({ page, store }) => {
    const { catalogue } = store;
    const packageId = "org.adshield.dns.family.edition";
    const versions = ["2.0.0", "1.5.0", "1.0.0"].map((v) => catalogue.version(packageId, v));
    catalogue.setApps([
      catalogue.app({ name: "AdShield DNS Family Edition", packageId, latestVersion: versions[0], versions }),
    ]);
    await store.addSource({ name: "Home" });
    const { apps } = await store.api<{ apps: { id: number }[] }>("GET", "/apps?pageSize=100");
    await store.api("POST", "/install", { appId: apps[0].id, version: "1.5.0" });
    await page.goto("/");
    await page.getByRole("article").first().getByRole("button").first().click();
    const list = page.getByTestId("app-detail").getByTestId("versions-table");
    for (const lang of ["zh", "en"] as const) {
      await switchLanguage(page, lang, async (p) => {
        await p.getByRole("article").first().getByRole("button").first().click();
        await expect(list).toBeVisible();
      });
      const cards = list.getByRole("listitem");
      await expect(cards).toHaveCount(3);
      await list.scrollIntoViewIfNeeded();
      await expectNoSideScroll(page, `the versions in ${lang}`);
      for (const [i, v] of versions.entries()) {
        const card = cards.nth(i);
        await expect(card).toHaveAttribute("data-version", v.version);
        const sha = v.sha256!.slice(0, 16);
        await card.scrollIntoViewIfNeeded();
        await expectOnScreen(card.getByRole("button"), `the action of ${v.version} in ${lang}`);
        await expectOnScreen(card.getByText(sha, { exact: true }), `the SHA-256 of ${v.version} in ${lang}`);
        // Badges show their whole text.
        const cut = await card
          .locator(".mantine-Badge-label")
          .evaluateAll((els) => els.filter((e) => e.scrollWidth > e.clientWidth).map((e) => e.textContent));
        expect(cut, `badges of ${v.version} cut in ${lang}`).toEqual([]);
      }
      await expect(cards.nth(0)).toContainText(lang === "zh" ? "最新" : "Latest");
      await expect(cards.nth(1)).toContainText(lang === "zh" ? "已安装" : "Installed");
      await shoot(page, "detail-versions");
    }
    // A card's button installs its own version.
    const body = page
      .waitForRequest((r) => r.method() === "POST" && r.url().endsWith("/api/client/v1/install"))
      .then((r) => r.postDataJSON() as Record<string, unknown>);
    await list.getByRole("button", { name: "Roll back 1.0.0" }).click();
    expect(await body).toMatchObject({ version: "1.0.0" });
  });
});

test.describe("the Messages view under an announcement", () => {
  test.use({ platformUser: DEVICE_USER });
  test.slow();

  test("keeps the composer in view, wide and on a phone, while the thread scrolls", async ({ page, store }) => {
    await seed(store);
    const conv = store.catalogue.conversations[0];
    for (let i = 0; i < 20; i++) store.catalogue.pushChat(conv.id, `Message ${i} of a long thread`);
    await page.goto("/");
    for (const size of [{ width: 1280, height: 800 }, PHONE]) {
      await page.setViewportSize(size);
      for (const lang of ["zh", "en"] as const) {
        const where = `at ${size.width} px in ${lang}`;
        await switchLanguage(page, lang);
        if (size === PHONE) await openOnPhone(page, "messages");
        else await openView(page, "messages");
        await page.getByTestId("conversation").first().click();
        const thread = page.getByTestId("conversation-panel");
        await expect(thread.getByTestId("message").last()).toContainText("Message 19 of a long thread");
        const composer = page.getByTestId("composer");
        const send = thread.getByRole("button", { name: /^(发送|Send)$/ });
        await expect(page.getByTestId("announcement-banner")).toBeVisible();
        // The thread scrolls to its newest message once it is drawn, above the composer.
        await expect(async () => {
          await expectNoMainScroll(page, `messages ${where}`);
          await expectInMainView(page, composer, `the composer ${where}`);
          await expectInMainView(page, send, `the send button ${where}`);
          await expectInMainView(page, thread.getByTestId("message").last(), `the newest message ${where}`);
        }).toPass();
        if (size === PHONE) await shoot(page, "conversation-announcement");

        // A text of several lines grows the composer; the thread gives way to it.
        const oneLine = await composer.evaluate((el) => el.clientHeight);
        await composer.fill("one\ntwo\nthree\nfour\nfive\nsix");
        await expect.poll(() => composer.evaluate((el) => el.clientHeight)).toBeGreaterThan(oneLine * 2);
        await expectNoMainScroll(page, `messages with a long text ${where}`);
        await expectInMainView(page, send, `the send button with a long text ${where}`);
        await expectInMainView(page, composer, `the long text's composer ${where}`);
      }
    }
  });
});

test.describe("lists keep their columns", () => {
  test.use({ platformUser: DEVICE_USER });
  test.slow();

  test("the conversation list shows each row's time and unread count, wide and narrow", async ({ page, store }) => {
    await seed(store);
    await page.goto("/");
    for (const size of [{ width: 1280, height: 800 }, PHONE]) {
      await page.setViewportSize(size);
      await page.reload();
      if (size === PHONE) await openOnPhone(page, "messages");
      else await openView(page, "messages");
      const row = page.getByTestId("conversation").first();
      await expect(row.getByTestId("unread")).toBeVisible();
      await settled(row);
      const inside = await row.evaluate((el) => {
        const r = el.getBoundingClientRect();
        return [...el.querySelectorAll("p, span, div")].every((c) => {
          const b = c.getBoundingClientRect();
          return b.width === 0 || (b.left >= r.left - 1 && b.right <= r.right + 1);
        });
      });
      expect(inside, `a part of the row lies outside it at ${size.width} px`).toBe(true);
      await expect(row).toContainText(/\d\d\/\d\d/);
    }
  });

  test("the history fits 1280 px as a table and a phone as one card per row", async ({ page, store }) => {
    await seed(store);
    await page.goto("/");
    await openView(page, "history");
    const table = page.getByTestId("history-table");
    await expect(page.getByTestId("history-row").first()).toBeVisible();
    await settled(table);
    const fits = await table.evaluate((el) => {
      const main = document.getElementById("store-main")!.getBoundingClientRect();
      return el.getBoundingClientRect().right <= main.right && el.scrollWidth <= el.clientWidth;
    });
    expect(fits).toBe(true);
    await expectUncovered(table.getByRole("button", { name: /^打开/ }), "Open app at 1280 px");

    await page.setViewportSize(PHONE);
    const card = page.getByTestId("history-row").first();
    await expect(card).toContainText("org.adshield.dns");
    await expect(card).toContainText("1.0.0");
    await expect(card).toContainText("Home");
    await expectNoSideScroll(page, "history on a phone");
    await expectOnScreen(card.getByRole("button", { name: /^打开/ }), "Open app on a phone");
  });
});

test("an error notice leaves the top bar's controls free", async ({ page, store }) => {
  await store.addSource({ name: "Home", sync: false });
  await page.route("**/api/client/v1/sources/sync", (route) =>
    route.fulfill({ status: 500, json: { error: { code: "SOURCE_LIST_FAILED", message: "Could not list sources" } } }),
  );
  await page.goto("/");
  await expect(page.getByTestId("count-sources")).toContainText("1");
  await page.getByTestId("sync-all-top").click();
  await expect(page.getByTestId("dock").getByRole("alert")).toContainText("Could not list sources");
  await expectUncovered(page.getByRole("banner").getByRole("button"), "the top bar under an error notice");
  await expectUncovered(page.getByRole("main").getByRole("button"), "the view under an error notice");
});

// Names without spaces, as feeds write them.
const LONG_APP = "SuperLongAppNameWithoutSpaces".repeat(7).slice(0, 200);
const LONG_SOURCE = "FeedSourceNameWithoutAnySpaces".repeat(7).slice(0, 200);
const LONG_PROTECTED = `Protected${LONG_APP}`.slice(0, 200);

/**
 * Every piece of text on screen (inside `within`) that holds one of the names lies whole inside
 * the window and the boxes that clip it, or is cut (an ellipsis) and carries the whole name in a
 * title, its own or an enclosing one. Answers what is wrong, and how many pieces were seen.
 */
async function longNamesShown(page: Page, names: string[], within: string) {
  await settled(page.locator(within));
  return page.evaluate(([names, within]) => {
    const faults: string[] = [];
    let seen = 0;
    const walker = document.createTreeWalker(document.querySelector(within)!, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const text = node.nodeValue ?? "";
      const held = names.filter((n) => text.includes(n.slice(0, 30)));
      if (held.length === 0) continue;
      const range = document.createRange();
      range.selectNodeContents(node);
      const rects = [...range.getClientRects()].filter((r) => r.width > 0);
      if (rects.length === 0) continue;
      seen++;
      // The visible area: the window, narrowed by every enclosing box that clips its content or
      // scrolls it sideways.
      let clip = { left: 0, top: -Infinity, right: window.innerWidth, bottom: Infinity };
      for (let el = node.parentElement; el; el = el.parentElement) {
        const style = getComputedStyle(el);
        const box = el.getBoundingClientRect();
        if (style.overflowX !== "visible") clip = { ...clip, left: Math.max(clip.left, box.left), right: Math.min(clip.right, box.right) };
        // Text below a box that scrolls up and down is reached by scrolling.
        if (style.overflowY === "hidden" || style.overflowY === "clip") {
          clip = { ...clip, top: Math.max(clip.top, box.top), bottom: Math.min(clip.bottom, box.bottom) };
        }
      }
      const cut = rects.some((r) => r.left < clip.left - 1 || r.right > clip.right + 1 || r.top < clip.top - 1 || r.bottom > clip.bottom + 1);
      const title = node.parentElement?.closest("[title]")?.getAttribute("title") ?? "";
      if (cut && !held.some((name) => title.includes(name))) {
        const where = node.parentElement!;
        faults.push(`<${where.tagName.toLowerCase()} class="${where.className}"> "${text.slice(0, 40)}…" is cut without the whole name`);
      }
    }
    return { faults, seen };
  }, [names, within] as const);
}

test.describe("long names at 390 px", () => {
  test.use({ viewport: PHONE, platformUser: DEVICE_USER });
  test.slow();

  test("wrap or end in an ellipsis with the whole name in a title, in every view and dialog", async ({ page, store }) => {
    const { catalogue } = store;
    catalogue.setChatEnabled(true);
    const long = catalogue.app({ name: LONG_APP, packageId: "org.example.long" });
    const vault = catalogue.app({ name: LONG_PROTECTED, installProtected: true });
    catalogue.setApps([long, vault]);
    const source = await store.addSource({ name: LONG_SOURCE });
    await store.api("POST", "/install", { appId: await cachedAppId(store.api, long.packageId) });
    catalogue.setApps([{ ...long, latestVersion: catalogue.version(long.packageId, "1.1.0"), versions: undefined }, vault]);
    await store.api("POST", `/sources/${source.id}/sync`);
    catalogue.addConversation({ peer: { displayName: LONG_SOURCE, avatarUrl: "" }, appName: LONG_APP });
    await page.goto("/");

    const names = [LONG_APP, LONG_PROTECTED, LONG_SOURCE];
    const check = async (what: string) => {
      await expectNoSideScroll(page, what);
      // A dialog is checked by itself: the page behind it was checked as a view.
      const dialog = page.getByRole("dialog");
      const open = (await dialog.count()) > 0;
      const { faults, seen } = await longNamesShown(page, names, open ? '[role="dialog"]' : "body");
      expect(seen, `${what} shows a long name`).toBeGreaterThan(0);
      expect(faults, what).toEqual([]);
      if (open) {
        const close = dialog.getByRole("button", { name: /^(关闭|Close)$/ }).first();
        if ((await close.count()) > 0) await expectOnScreen(close, `the close button of ${what}`);
      }
      await shoot(page, `long-${what.replaceAll(" ", "-")}`);
    };

    const card = (name: string) => page.getByRole("article", { name, exact: true });
    await expect(card(LONG_APP)).toBeVisible();
    await check("install view");
    await card(LONG_PROTECTED).getByRole("button", { name: /^安装/ }).click();
    await expect(page.getByRole("dialog")).toBeVisible();
    await check("install options");
    await closeDialog(page);
    await card(LONG_APP).getByRole("button").first().click();
    await expect(page.getByTestId("app-detail")).toBeVisible();
    await check("detail page");

    const views: [ViewName, Locator][] = [
      ["installed", page.getByTestId("installed-row").first()],
      ["messages", page.getByTestId("conversation").first()],
      ["sources", page.getByTestId("source-row").first()],
      ["history", page.getByTestId("history-row").first()],
    ];
    for (const [view, shown] of views) {
      await openOnPhone(page, view);
      await expect(shown).toBeVisible();
      await check(`${view} view`);
    }

    await openOnPhone(page, "messages");
    await page.getByTestId("conversation").first().click();
    await expect(page.getByTestId("conversation-panel")).toBeVisible();
    await check("conversation");

    await openOnPhone(page, "installed");
    await page.getByRole("button", { name: "全部更新（1）" }).click();
    await expect(page.getByRole("dialog")).toBeVisible();
    await check("update confirmation");
    await closeDialog(page);

    await openOnPhone(page, "sources");
    for (const button of ["source-edit", "source-delete"]) {
      await page.getByTestId(button).click();
      await expect(page.getByRole("dialog")).toBeVisible();
      await check(button.replace("source-", "") + " dialog");
      await closeDialog(page);
    }

    // The minimum client version names the source.
    catalogue.setClientPolicy({ minVersion: "0.2", message: "" });
    await store.api("POST", `/sources/${source.id}/sync`);
    await page.reload();
    await expect(page.getByTestId("min-version-dialog")).toBeVisible();
    await check("minimum version dialog");
  });
});
