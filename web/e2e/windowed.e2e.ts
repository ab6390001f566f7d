import type { Locator, Page } from "@playwright/test";
import { DEVICE_USER, expect, recordScriptErrors, test, type Store } from "./fixtures";
import { longThread, manyConversations } from "./support/longLists";
import { listAtRest, topInBox } from "./support/windowed";

// The windowed lists keep the reader's place: the comments open at the first whatever their
// rows' heights, a form that opens moves nothing above it, a scroll to the top stays there when a
// reload lands, the focused row stays as rows before it go, a new message leaves a reader of older
// ones where they are, and thousands of conversations show only the rows in view. The browser
// starts in Chinese.

test.use({ platformUser: DEVICE_USER });

const comments = (page: Page) => page.getByTestId("app-detail").getByRole("region", { name: "评论" });
const commentBox = (page: Page) => comments(page).getByRole("group", { name: "评论列表" });
const comment = (page: Page, id: number) => comments(page).locator(`li[data-comment-id="${id}"]`);
const scrollTop = (box: Locator) => box.evaluate((b) => b.scrollTop);
const holding = (box: Locator, count: number) => box.locator(`li[aria-setsize="${count}"]`).first();

/** An app with `count` comments of three lines each: their rows are taller than the list's estimate. */
async function tallComments(page: Page, store: Store, count: number) {
  const { catalogue } = store;
  const app = catalogue.app({ name: "Talk" });
  catalogue.setApps([app]);
  const made = Array.from({ length: count }, (_, i) =>
    catalogue.addComment(app.id, `Comment ${i + 1}\nIts second line\nIts third line`, { username: `User ${i + 1}` }),
  );
  await store.addSource();
  await page.goto("/");
  await page.getByRole("article", { name: "Talk" }).getByRole("button", { name: /Talk/ }).first().click();
  await expect(comment(page, made[0].id)).toBeVisible();
  // The list in the page's view, so that a focus there scrolls nothing but the list.
  await commentBox(page).scrollIntoViewIfNeeded();
  await listAtRest(commentBox(page));
  return { app, made };
}

test("comments taller than the estimate open at the first, a reply form moves nothing, and the focused row stays", async ({
  page,
  store,
}) => {
  const { catalogue } = store;
  const errors = recordScriptErrors(page);
  const { made } = await tallComments(page, store, 500);
  const box = commentBox(page);
  const first = comment(page, made[0].id);
  expect((await first.boundingBox())!.height).toBeGreaterThan(96);
  expect(await scrollTop(box)).toBe(0);
  expect(await topInBox(first, box)).toBe(0);

  // Reply on the second comment: the form opens under it, and nothing above it moves.
  const second = comment(page, made[1].id);
  await second.getByRole("button", { name: "回复" }).click();
  await expect(second.getByRole("textbox")).toBeFocused();
  await second.getByRole("textbox").fill("Typed before the list changed");
  await listAtRest(box);
  expect(await scrollTop(box)).toBe(0);
  expect(await topInBox(first, box)).toBe(0);

  // The focus on the fifth comment's Reply, the list scrolled far from it and from the open form:
  // both stay rendered while a reload takes out comments before them.
  const fifth = comment(page, made[4].id);
  await fifth.getByRole("button", { name: "回复" }).focus();
  await box.evaluate((b) => b.scrollTo(0, b.scrollHeight / 2));
  await listAtRest(box);
  await expect(first).toHaveCount(0);
  const gone = new Set([made[0].id, made[2].id, made[3].id]);
  catalogue.comments.splice(0, catalogue.comments.length, ...catalogue.comments.filter((c) => !gone.has(c.id)));
  // Pressed without taking the focus, as an event would reload the list.
  await comments(page).getByRole("button", { name: "刷新评论" }).dispatchEvent("click");
  await expect(holding(box, 497)).toBeAttached();
  await listAtRest(box);
  expect(await page.evaluate(() => document.activeElement?.closest("li")?.dataset.commentId)).toBe(String(made[4].id));
  await expect(second.getByRole("textbox")).toHaveValue("Typed before the list changed");
  expect(errors).toEqual({ uncaught: [], logged: [] });
});

test("a scroll to the top of the comments while a reload lands stays at the top", async ({ page, store }) => {
  const { catalogue } = store;
  const errors = recordScriptErrors(page);
  const { app } = await tallComments(page, store, 500);
  const box = commentBox(page);
  await box.evaluate((b) => b.scrollTo(0, b.scrollHeight / 2));
  await listAtRest(box);

  // The reload brings rows that the list has not measured: twice the comments, under new ids,
  // answered a second after it is asked for, once the list has been scrolled to the top.
  const path = `/api/v1/apps/${app.id}/comments`;
  const NEW = 2_000_000;
  catalogue.rewriteAnswers("GET", path, (answer) => ({
    comments: [...(answer.comments as object[]), ...(answer.comments as object[])].map((c, i) => ({ ...c, id: NEW + i })),
  }));
  catalogue.delayAnswers("GET", path, 1000);
  await comments(page).getByRole("button", { name: "刷新评论" }).click();
  await box.evaluate((b) => b.scrollTo(0, 0));
  await expect(holding(box, 1000)).toBeAttached();
  await listAtRest(box);
  expect(await scrollTop(box)).toBe(0);
  expect(await topInBox(comment(page, NEW), box)).toBe(0);
  expect(errors).toEqual({ uncaught: [], logged: [] });
});

const thread = (page: Page) => page.getByTestId("conversation-panel");

test("a new message leaves a reader of older ones in place; one the reader sends shows", async ({ page, store }) => {
  const { catalogue } = store;
  catalogue.setChatEnabled(true);
  const conv = longThread(catalogue, 3001);
  await store.addSource({ name: "Home" });
  const errors = recordScriptErrors(page);
  await page.goto("/");
  await page.locator('nav [data-view="messages"]').click();
  await page.locator(`[data-testid="conversation"][data-key$=":${conv.id}"]`).click();
  const box = thread(page).getByRole("region");
  const message = (text: string) => thread(page).getByTestId("message").filter({ has: page.getByText(text, { exact: true }) });
  await expect(message("Message 3001")).toBeInViewport();

  // About a hundred messages up, as a reader of older ones.
  await box.evaluate((b) => b.scrollBy(0, -7000));
  await listAtRest(box);
  const read = await box.evaluate((b) => {
    const top = b.getBoundingClientRect().top;
    const row = [...b.querySelectorAll<HTMLElement>("li[data-index]")]
      .sort((x, y) => Number(x.dataset.index) - Number(y.dataset.index))
      .find((li) => li.getBoundingClientRect().top >= top);
    return row?.querySelector(".mantine-Paper-root")?.textContent ?? "";
  });
  expect(read).toMatch(/^Message \d+$/);
  const before = await topInBox(message(read), box);

  // A message arrives with its event, once the page's stream is open: the thread holds it, and
  // the reader is where they were.
  await expect.poll(() => catalogue.openStreams).toBe(1);
  catalogue.pushChat(conv.id, "Message 3002");
  await expect(holding(box, 3002)).toBeAttached();
  await listAtRest(box);
  expect(await topInBox(message(read), box)).toBe(before);
  await expect(message("Message 3002")).not.toBeInViewport();

  // The reader's own message brings the end.
  await page.getByTestId("composer").fill("Sent while reading older ones");
  await thread(page).getByRole("button", { name: "发送" }).click();
  await expect(message("Sent while reading older ones")).toBeInViewport();
  expect(errors).toEqual({ uncaught: [], logged: [] });
});

test("5,000 conversations render the rows in view; the oldest is selected and takes a message", async ({ page, store }) => {
  const { catalogue } = store;
  catalogue.setChatEnabled(true);
  const made = manyConversations(catalogue, 5000);
  await store.addSource({ name: "Home" });
  const errors = recordScriptErrors(page);
  await page.goto("/");
  await page.locator('nav [data-view="messages"]').click();
  const list = page.getByRole("list", { name: "会话" });
  const box = list.locator("..");
  const rows = list.getByTestId("conversation");
  await expect(rows.first()).toContainText("Peer 5000");
  expect(await rows.count()).toBeLessThan(100);
  await expect(holding(list, 5000)).toBeAttached();

  const oldest = list.locator(`[data-testid="conversation"][data-key$=":${made[0].id}"]`);
  await expect(async () => {
    await box.evaluate((b) => b.scrollTo(0, b.scrollHeight));
    await expect(oldest).toBeInViewport({ timeout: 1000 });
  }).toPass();
  await expect(oldest.locator("..")).toHaveAttribute("aria-posinset", "5000");
  await oldest.click();
  await expect(oldest).toHaveAttribute("aria-current", "true");
  await expect(thread(page).getByRole("heading", { name: "Peer 1" })).toBeVisible();

  // A message in it: the thread shows it, and the conversation is now the newest, still selected.
  await expect.poll(() => catalogue.openStreams).toBe(1);
  catalogue.pushChat(made[0].id, "News in the oldest");
  await expect(thread(page).getByText("News in the oldest")).toBeVisible();
  await box.evaluate((b) => b.scrollTo(0, 0));
  await expect(rows.first()).toContainText("News in the oldest");
  await expect(rows.first()).toHaveAttribute("aria-current", "true");
  expect(errors).toEqual({ uncaught: [], logged: [] });
});
