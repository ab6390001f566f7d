import type { Page } from "@playwright/test";
import { DEVICE_USER, expect, recordNotifications, snap, switchLanguage, test } from "./fixtures";

// The source app detail page against the stand-in source. The browser starts in Chinese.

const detail = (page: Page) => page.getByTestId("app-detail");

async function openDetail(page: Page, name: string) {
  await page
    .getByRole("article", { name })
    .getByRole("button", { name: new RegExp(name) })
    .first()
    .click();
  await expect(detail(page).getByRole("heading", { level: 2, name })).toBeVisible();
}

test.describe("what the page shows", () => {
  test("header, facts, readiness, versions and screenshots, in both languages", async ({ page, store }) => {
    const { catalogue } = store;
    const latest = catalogue.version("com.example.notes", "1.2.0");
    const older = catalogue.version("com.example.notes", "1.0.0");
    const notes = catalogue.app({
      name: "Notes",
      packageId: "com.example.notes",
      category: "Tools",
      minOSVersion: "3.1",
      latestVersion: latest,
      versions: [latest, older],
    });
    const shots = notes.screenshots as { deviceType: string; imageUrl: string }[];
    shots.push({
      ...shots[0],
      id: 999,
      deviceType: "mobile",
      sortOrder: 0,
      imageUrl: catalogue.image("screenshots/mobile.png", 3, 40, 64),
    } as (typeof shots)[number]);
    catalogue.setApps([notes]);
    await store.addSource();
    await page.goto("/");
    await openDetail(page, "Notes");

    const view = detail(page);
    await expect(view).toContainText("Notes summary");
    await expect(view).toContainText("Tools");
    await expect(view).toContainText("Example Author");
    await expect(view).toContainText("3.1");
    await expect(view).toContainText("Changes in 1.2.0");
    await expect(view.getByRole("link", { name: "https://example.com/" })).toHaveAttribute(
      "href",
      "https://example.com/",
    );
    await expect(view.locator("[data-readiness]")).toHaveAttribute("data-readiness", "ready");
    const rows = view.getByTestId("versions-table").locator("tbody tr");
    await expect(rows).toHaveCount(2);
    await expect(rows.nth(0)).toContainText("1.2.0");
    await expect(rows.nth(0)).toContainText("最新");
    await expect(rows.nth(1)).toContainText("1.0.0");

    // Desktop pictures first on a wide window, the mobile one first on a narrow one.
    const pictures = view.locator("img[data-device]");
    await expect(pictures).toHaveCount(3);
    await expect(pictures.first()).toHaveAttribute("data-device", "desktop");
    await page.setViewportSize({ width: 700, height: 800 });
    await expect(pictures.first()).toHaveAttribute("data-device", "mobile");
    await page.setViewportSize({ width: 1280, height: 800 });

    await snap(page, "detail", { ready: (p) => openDetail(p, "Notes") });
  });

  test("readiness, an unsafe homepage and no screenshots", async ({ page, store }) => {
    const { catalogue } = store;
    catalogue.setApps([
      catalogue.app({
        name: "Rough",
        homepage: "javascript:alert(1)",
        screenshots: [],
        latestVersion: catalogue.version("com.example.rough", "0.1.0", { sha256: "", size: 0 }),
      }),
      catalogue.app({
        name: "Gone",
        latestVersion: catalogue.version("com.example.gone", "0.1.0", { downloadUrl: "" }),
      }),
    ]);
    await store.addSource();
    await page.goto("/");

    // The service refuses a version without a valid SHA-256: the page does not offer it.
    await openDetail(page, "Rough");
    await expect(detail(page).locator("[data-readiness]")).toHaveAttribute("data-readiness", "blocked");
    await expect(detail(page).locator("[data-readiness]")).toContainText("有效的 SHA-256 校验和");
    await expect(detail(page).getByRole("button", { name: "无法安装" })).toBeDisabled();
    await expect(detail(page).getByRole("button", { name: "安装 0.1.0" })).toBeDisabled();
    await expect(detail(page)).toContainText("javascript:alert(1)");
    await expect(detail(page).getByRole("link", { name: /javascript/ })).toHaveCount(0);
    await expect(detail(page).locator("img[data-device]")).toHaveCount(0);

    await detail(page).getByRole("button", { name: "返回" }).click();
    await openDetail(page, "Gone");
    await expect(detail(page).locator("[data-readiness]")).toHaveAttribute("data-readiness", "blocked");
    await expect(detail(page).getByRole("button", { name: "无法安装" })).toBeDisabled();
  });
});

test.describe("comments and outdated marks", () => {
  test.use({ platformUser: DEVICE_USER });

  test("post, reply and delete comments", async ({ page, store }) => {
    const { catalogue } = store;
    const app = catalogue.app({ name: "Talk" });
    catalogue.setApps([app]);
    catalogue.addComment(app.id, "A comment of someone else");
    await store.addSource();
    await page.goto("/");
    await openDetail(page, "Talk");

    const comments = detail(page).getByRole("region", { name: "评论" });
    const theirs = comments.locator("li").filter({ hasText: "A comment of someone else" });
    await expect(theirs).toContainText("Someone else");
    await expect(theirs.getByRole("button", { name: /删除/ })).toHaveCount(0);

    // A post sends the trimmed text, then loads the comments and the app again.
    const appAgain = page.waitForRequest(
      (r) => r.method() === "GET" && /\/api\/client\/v1\/apps\/\d+$/.test(r.url()),
    );
    await comments.getByLabel("评论", { exact: true }).fill("  My first comment  ");
    await comments.getByRole("button", { name: "发表评论" }).click();
    const mine = comments.locator("li").filter({ hasText: "My first comment" });
    await expect(mine).toBeVisible();
    await appAgain;
    await expect.poll(() => catalogue.commentsOf(app.id).map((c) => c.body)).toContain("My first comment");

    await theirs.getByRole("button", { name: "回复" }).click();
    await theirs.getByLabel(/回复/).fill("A reply");
    await theirs.getByRole("button", { name: "发送回复" }).click();
    // The reply shows after the comment it answers, a level below it.
    await expect(comments.locator('li[data-level="1"]')).toContainText("A reply");
    await expect
      .poll(() => catalogue.commentsOf(app.id).find((c) => c.body === "A reply")?.parentId)
      .toBe(catalogue.commentsOf(app.id)[0].id);

    await mine.getByRole("button", { name: /删除/ }).click();
    await expect(mine).toHaveCount(0);
    await expect(theirs).toBeVisible();
    await expect.poll(() => catalogue.commentsOf(app.id).map((c) => c.body)).not.toContain("My first comment");
  });

  test("an outdated mark needs a note and sends the versions", async ({ page, store }) => {
    const { catalogue } = store;
    const app = catalogue.app({ name: "Stale" });
    catalogue.setApps([app]);
    await store.addSource();
    const notifications = await recordNotifications(page);
    await page.goto("/");
    await openDetail(page, "Stale");

    const form = detail(page).getByRole("region", { name: "标记为过时" });
    await form.getByRole("button", { name: "报告过时" }).click();
    await expect(form.getByLabel("已安装版本")).toHaveValue("1.0.0");
    await form.getByRole("button", { name: "提交" }).click();
    await expect(form).toContainText("请填写说明");
    expect(catalogue.outdatedMarks.size).toBe(0);

    await form.getByLabel("说明").fill(" Upstream has 2.0 ");
    await form.getByLabel("期望版本").fill("2.0.0");
    const sent = page.waitForRequest((r) => r.method() === "POST" && r.url().endsWith("/outdated-marks"));
    await form.getByRole("button", { name: "提交" }).click();
    expect((await sent).postDataJSON()).toEqual({
      note: "Upstream has 2.0",
      installedVersion: "1.0.0",
      expectedVersion: "2.0.0",
    });
    await expect.poll(notifications).toContainEqual(expect.stringContaining("已标记为过时（共 1 次）"));
    await expect.poll(() => [...(catalogue.outdatedMarks.get(String(app.id)) ?? [])]).toHaveLength(1);
  });
});

test.describe("the numbers and names the source will have", () => {
  test.use({ platformUser: DEVICE_USER });

  test("after a mark the badge shows the count of the mark's answer", async ({ page, store }) => {
    const { catalogue } = store;
    const app = catalogue.app({ name: "Stale", outdatedMarks: 3 });
    catalogue.setApps([app]);
    // Three other users marked it before the last sync.
    catalogue.outdatedMarks.set(String(app.id), new Set(["nm_a", "nm_b", "nm_c"]));
    await store.addSource();
    const notifications = await recordNotifications(page);
    await page.goto("/");
    await openDetail(page, "Stale");
    const badge = detail(page).getByTestId("outdated-badge");
    await expect(badge).toHaveText("3 人标记为过时");

    const form = detail(page).getByRole("region", { name: "标记为过时" });
    await form.getByRole("button", { name: "报告过时" }).click();
    await form.getByLabel("说明").fill("Upstream has 2.0");
    const reloaded = page.waitForResponse((r) => /\/api\/client\/v1\/apps\/\d+$/.test(r.url()));
    await form.getByRole("button", { name: "提交" }).click();
    await expect.poll(notifications).toContainEqual(expect.stringContaining("已标记为过时（共 4 次）"));
    await expect(badge).toHaveText("4 人标记为过时");
    // The app's reload (the cached copy still says 3) does not take it back.
    await reloaded;
    await expect(badge).toHaveText("4 人标记为过时");
  });

  test("the default comment name is the one the service writes, whatever the page's language", async ({ page, store }) => {
    const { catalogue } = store;
    const app = catalogue.app({ name: "Talk" });
    catalogue.setApps([app]);
    await store.addSource();
    // The browser's languages are Chinese (zh-CN), the page is switched to English: the service
    // names the comments by the browser's languages.
    await page.goto("/");
    await switchLanguage(page, "en");
    await page.locator('nav [data-view="settings"]').click();
    await page.getByRole("tab", { name: "Identity" }).click();
    await expect(page.getByTestId("display-name")).toHaveAttribute("placeholder", "Pindle用户");

    await page.locator('nav [data-view="install"]').click();
    await openDetail(page, "Talk");
    const comments = detail(page).getByRole("region", { name: "Comments" });
    await expect(comments).toContainText("Posting as Pindle用户");
    await comments.getByLabel("Comment", { exact: true }).fill("Hello");
    await comments.getByRole("button", { name: "Post comment" }).click();
    await expect(comments.locator("li").filter({ hasText: "Hello" })).toContainText("Pindle用户");
    expect(catalogue.commentsOf(app.id).map((c) => c.username)).toEqual(["Pindle用户"]);
  });
});

test.describe("an app that left its source's catalogue while its page was open", () => {
  test.use({ platformUser: DEVICE_USER });

  test("a mark the service refuses as not found is told in the page's words", async ({ page, store }) => {
    const { catalogue } = store;
    catalogue.setApps([catalogue.app({ name: "Gone" }), catalogue.app({ name: "Kept" })]);
    const source = await store.addSource();
    const notifications = await recordNotifications(page);
    await page.goto("/");
    await openDetail(page, "Gone");
    catalogue.setApps([catalogue.app({ name: "Kept" })]);
    await store.api("POST", `/sources/${source.id}/sync`);

    const form = detail(page).getByRole("region", { name: "标记为过时" });
    await form.getByRole("button", { name: "报告过时" }).click();
    await form.getByLabel("说明").fill("Upstream has 2.0");
    await form.getByRole("button", { name: "提交" }).click();
    await expect
      .poll(notifications)
      .toContainEqual(expect.stringContaining("找不到这个应用，它可能已不在源的目录中（详情：App not found）"));
  });
});

test.describe("contact publisher", () => {
  test.use({ platformUser: DEVICE_USER });

  test("is offered only when the source offers chat", async ({ page, store }) => {
    const { catalogue } = store;
    catalogue.setApps([catalogue.app({ name: "Quiet" })]);
    await store.addSource();
    await page.goto("/");
    await openDetail(page, "Quiet");
    await expect(detail(page).getByRole("button", { name: "返回" })).toBeVisible();
    await expect(detail(page).getByRole("button", { name: "联系发布者" })).toHaveCount(0);
  });
});

// The local user (sign-in off, no platform gateway): the service refuses comments, outdated
// marks and chat, so the page asks for none of them and says where they work.
for (const [lang, texts] of [
  [
    "zh-CN",
    {
      comments: "评论只能在平台设备上的应用商店客户端里查看和发表。",
      outdated: "只能在平台设备上的应用商店客户端里报告过时。",
      contact: "只能在平台设备上的应用商店客户端里联系发布者。",
      report: "报告过时",
      contactButton: "联系发布者",
      messages: "消息",
    },
  ],
  [
    "en-US",
    {
      comments: "Comments can be read and written only in the app store client on a platform device.",
      outdated: "Outdated reports can be sent only from the app store client on a platform device.",
      contact: "The publisher can be contacted only from the app store client on a platform device.",
      report: "Report outdated",
      contactButton: "Contact publisher",
      messages: "Messages",
    },
  ],
] as const) {
  test.describe(`without a platform device (${lang})`, () => {
    test.use({ locale: lang });

    test("comments, outdated marks, chat and Messages are not offered, with the reason", async ({ page, store }) => {
      const { catalogue } = store;
      catalogue.setChatEnabled(true);
      const app = catalogue.app({ name: "Local" });
      catalogue.setApps([app]);
      catalogue.addComment(app.id, "A comment the local user cannot read");
      await store.addSource();
      const relayed: string[] = [];
      page.on("request", (r) => {
        if (/\/(comments|outdated-marks|chat)(\/|\?|$)/.test(new URL(r.url()).pathname)) relayed.push(r.url());
      });
      await page.goto("/");
      await page.getByRole("article", { name: "Local" }).getByRole("button").first().click();
      await expect(detail(page).getByRole("heading", { level: 2, name: "Local" })).toBeVisible();

      await expect(detail(page).getByTestId("comments-need-client")).toHaveText(texts.comments);
      await expect(detail(page).getByRole("textbox")).toHaveCount(0);
      await expect(detail(page).getByRole("button", { name: texts.report })).toBeDisabled();
      await expect(detail(page).getByTestId("outdated-need-client")).toHaveText(texts.outdated);
      await expect(detail(page).getByRole("button", { name: texts.contactButton })).toBeDisabled();
      await expect(detail(page).getByTestId("contact-need-client")).toHaveText(texts.contact);
      await expect(page.getByRole("navigation").getByText(texts.messages, { exact: true })).toHaveCount(0);
      expect(relayed).toEqual([]);
      expect(catalogue.requests.filter((r) => r.path.startsWith("/api/v1/"))).toEqual([]);
    });
  });
}

test("Back returns to the view the page was opened from", async ({ page, store }) => {
  const { catalogue } = store;
  catalogue.setApps([catalogue.app({ name: "Notes" })]);
  await store.addSource();
  await page.goto("/");
  await openDetail(page, "Notes");
  await detail(page).getByRole("button", { name: "返回" }).click();
  await expect(detail(page)).toHaveCount(0);
  await expect(page.getByRole("article", { name: "Notes" })).toBeVisible();
});
