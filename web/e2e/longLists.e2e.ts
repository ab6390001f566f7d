import type { Page } from "@playwright/test";
import shellTexts from "../src/i18n/shell";
import { cachedAppId, DEVICE_USER, expect, openView, recordScriptErrors, snap, test } from "./fixtures";
import type { Store } from "./fixtures";
import { longThread, manyComments } from "./support/longLists";
import { phoneAndForcedLooks } from "./support/looks";

// Long lists of what a source relays: 5,000 comments and a thread of 10,000 messages show, scroll
// by keyboard, and act on the entry pressed; only the rows in and near view are rendered. The
// browser starts in Chinese.

test.use({ platformUser: DEVICE_USER });

const detail = (page: Page) => page.getByTestId("app-detail");
const comments = (page: Page) => detail(page).getByRole("region", { name: /^(评论|Comments)$/ });
const commentList = (page: Page) => comments(page).getByRole("group", { name: /^(评论列表|Comment list)$/ });
const row = (page: Page, text: string) =>
  comments(page).locator("li[data-comment-id]").filter({ hasText: new RegExp(`${text}$|${text}(?=回复|Reply|删除|Delete)`) });
const thread = (page: Page) => page.getByTestId("conversation-panel");
const NAVIGATION = new RegExp(`^(${shellTexts.zh.navigation}|${shellTexts.en.navigation})$`);

/** An app with 5,000 comments, the second with replies four levels deep, and the last one mine. */
async function commentedApp(store: Store) {
  const { catalogue } = store;
  const app = catalogue.app({ name: "Talk" });
  catalogue.setApps([app]);
  manyComments(catalogue, app.id, 4999);
  let parent = catalogue.commentsOf(app.id)[1].id;
  for (let level = 1; level <= 4; level++) {
    parent = catalogue.addComment(app.id, `A reply on level ${level}`, { username: `Replier ${level}`, parentId: parent }).id;
  }
  await store.addSource();
  await store.api("POST", `/apps/${await cachedAppId(store.api, app.packageId)}/comments`, { body: "My own comment" });
  return app;
}

const openTalk = async (page: Page) => {
  await page.getByRole("article", { name: "Talk" }).getByRole("button", { name: /Talk/ }).first().click();
  await expect(comments(page).locator("li[data-comment-id]").first()).toContainText("Comment 1");
};

test("5,000 comments show, scroll by keyboard and act on the comment pressed", async ({ page, store }) => {
  const { catalogue } = store;
  const app = await commentedApp(store);
  const errors = recordScriptErrors(page);
  await page.goto("/");
  await openTalk(page);
  const rendered = comments(page).locator("li[data-comment-id]");
  await expect(rendered.first()).toHaveAttribute("aria-setsize", "5004");
  expect(await rendered.count()).toBeLessThan(100);
  await expect(row(page, "A reply on level 4")).toHaveAttribute("data-level", "4");

  // The list takes the focus and scrolls by its keys; Tab then reaches the rows in view.
  // End again once the rows near the end are measured, as a user would.
  const toEnd = async (target: ReturnType<typeof row>) =>
    expect(async () => {
      await page.keyboard.press("End");
      await expect(target).toBeInViewport({ timeout: 1000 });
    }).toPass();
  await commentList(page).focus();
  const mine = row(page, "My own comment");
  await toEnd(mine);
  await expect(mine).toHaveAttribute("aria-posinset", "5004");
  await page.keyboard.press("PageUp");
  await expect(mine).not.toBeInViewport();
  await page.keyboard.press("Tab");
  const focusedRow = page.locator("li[data-comment-id]:focus-within");
  await expect(focusedRow).toBeInViewport();
  const pressed = await focusedRow.getAttribute("data-comment-id");
  await page.keyboard.press("Enter");
  await expect(focusedRow.getByRole("textbox")).toBeFocused();
  await page.keyboard.type("Answered by keyboard");
  await focusedRow.getByRole("button", { name: "发送回复" }).click();
  await expect
    .poll(() => catalogue.commentsOf(app.id).find((c) => c.body === "Answered by keyboard")?.parentId)
    .toBe(Number(pressed));

  // The reply shows after the comment it answers; my own comment, far down, is deleted by its button.
  await expect(comments(page).locator(`li[data-comment-id="${pressed}"] + li`)).toContainText("Answered by keyboard");
  await commentList(page).focus();
  await toEnd(mine);
  await mine.getByRole("button", { name: /删除/ }).click();
  await expect(mine).toHaveCount(0);
  await expect.poll(() => catalogue.commentsOf(app.id).map((c) => c.body)).not.toContain("My own comment");
  await expect(row(page, "Comment 4999")).toBeInViewport();
  expect(errors).toEqual({ uncaught: [], logged: [] });
});

test("a thread of 10,000 messages shows the newest, scrolls by keyboard, sends and takes an event", async ({ page, store }) => {
  const { catalogue } = store;
  catalogue.setChatEnabled(true);
  catalogue.addConversation({ peer: { displayName: "Billing desk", avatarUrl: "" } });
  const conv = longThread(catalogue, 10_000);
  await store.addSource({ name: "Home" });
  const errors = recordScriptErrors(page);
  await page.goto("/");
  await page.locator('nav [data-view="messages"]').click();
  await page.locator(`[data-testid="conversation"][data-key$=":${conv.id}"]`).click();

  const messages = thread(page).getByTestId("message");
  const message = (text: string) => messages.filter({ has: page.getByText(text, { exact: true }) });
  await expect(message("Message 10000")).toBeInViewport();
  await expect(thread(page).locator("li[aria-setsize]").first()).toHaveAttribute("aria-setsize", "10000");
  expect(await messages.count()).toBeLessThan(100);

  await thread(page).getByRole("region").focus();
  for (const [key, text] of [["Home", "Message 1"], ["End", "Message 10000"]]) {
    await expect(async () => {
      await page.keyboard.press(key);
      await expect(message(text)).toBeInViewport({ timeout: 1000 });
    }).toPass();
  }

  await page.getByTestId("composer").fill("Sent at the end of a long thread");
  await thread(page).getByRole("button", { name: "发送" }).click();
  await expect(message("Sent at the end of a long thread")).toBeInViewport();
  await expect.poll(() => catalogue.messages.at(-1)).toMatchObject({ body: "Sent at the end of a long thread", isMine: true });

  const live = catalogue.pushChat(conv.id, "A live one after 10,000");
  await expect(async () => {
    catalogue.emit("chat", { type: "message", conversationId: conv.id, messageId: live.id });
    await expect(message("A live one after 10,000")).toBeInViewport({ timeout: 1000 });
  }).toPass();
  await expect(thread(page).locator("li[aria-setsize]").first()).toHaveAttribute("aria-setsize", "10002");
  expect(errors).toEqual({ uncaught: [], logged: [] });
});

test("screenshots of the long comments and the long thread", async ({ page, store }) => {
  test.slow();
  const { catalogue } = store;
  await commentedApp(store);
  catalogue.setChatEnabled(true);
  const conv = longThread(catalogue, 10_000, "Notes team");
  await store.api("POST", "/sources/sync");
  const talk = async (p: Page) => {
    await openTalk(p);
    await commentList(p).scrollIntoViewIfNeeded();
  };
  await page.goto("/");
  await talk(page);
  await snap(page, "comments-long", { ready: talk });
  await phoneAndForcedLooks(page, "comments-long", talk);

  const chat = async (p: Page) => {
    // A phone reaches the views through its navigation menu.
    if ((p.viewportSize()?.width ?? 1280) < 800) await p.getByRole("button", { name: NAVIGATION }).click();
    await openView(p, "messages");
    await p.locator(`[data-testid="conversation"][data-key$=":${conv.id}"]`).click();
    await expect(thread(p).getByTestId("message").getByText("Message 10000", { exact: true })).toBeInViewport();
  };
  await chat(page);
  await snap(page, "messages-long", { ready: chat });
  await phoneAndForcedLooks(page, "messages-long", chat);
});
