import type { Page } from "@playwright/test";
import { DEVICE_USER, expect, recordNotifications, recordScriptErrors, test } from "./fixtures";

// A source server of another make answers with records whose members have other types than the
// page reads, and the service relays its bodies as they are. Each view shows the well-formed
// records beside the odd ones and stays usable. The browser starts in Chinese.

test.use({ platformUser: DEVICE_USER });

// A name without a place to break it.
const LONG_NAME = "N".repeat(200);

const detail = (page: Page) => page.getByTestId("app-detail");

test("the detail page shows the well-formed comments beside odd ones and stays usable", async ({ page, store }) => {
  const { catalogue } = store;
  catalogue.setChatEnabled(true);
  const app = catalogue.app({ name: "Notes" });
  catalogue.setApps([app]);
  const kept = catalogue.addComment(app.id, "A well-formed comment", { username: "Bea" });
  const odd = [
    { id: 901, username: 123, body: "Its name is a number", createdAt: 1767600000, canDelete: "yes", replies: "none" },
    {
      id: 902,
      username: LONG_NAME,
      body: { text: "an object" },
      replies: [
        { id: 903, username: ["Cy"], body: "A reply named by a list", canDelete: 1 },
        "not a reply",
        { id: "904", body: "A reply with a text id" },
        { id: 905, username: "Di", body: "A well-formed reply", replies: {} },
      ],
    },
    null,
    7,
    "a comment",
    { username: "No id", body: "A comment without an id" },
  ];
  const commentsPath = `/api/v1/apps/${app.id}/comments`;
  const withOdd = (answer: Record<string, unknown>) => ({ comments: [...odd, ...(answer.comments as unknown[])] });
  catalogue.rewriteAnswers("GET", commentsPath, withOdd);
  await store.addSource();
  const errors = recordScriptErrors(page);
  const notifications = await recordNotifications(page);
  await page.goto("/");
  await page.getByRole("article", { name: "Notes" }).getByRole("button", { name: /Notes/ }).first().click();

  const comments = detail(page).getByRole("region", { name: "评论" });
  const item = (text: string) => comments.locator("li").filter({ hasText: text });
  const shownIds = () =>
    comments.locator("li[data-comment-id]").evaluateAll((els) => els.map((e) => e.getAttribute("data-comment-id")));
  await expect(item("A well-formed comment")).toContainText("Bea");
  await expect.poll(shownIds).toEqual(["901", "902", "903", "905", String(kept.id)]);
  await expect(item("Its name is a number")).toContainText("匿名用户");
  await expect(item("Its name is a number").getByRole("button", { name: /删除/ })).toHaveCount(0);
  await expect(comments.locator('li[data-comment-id="902"]').first()).toContainText(LONG_NAME);
  await expect(comments.locator('li[data-comment-id="903"]')).toContainText("匿名用户A reply named by a list");
  await expect(comments).not.toContainText("[object Object]");

  // Posting still works, beside the odd records.
  await comments.getByLabel("评论", { exact: true }).fill("Posted beside odd ones");
  await comments.getByRole("button", { name: "发表评论" }).click();
  await expect(item("Posted beside odd ones")).toBeVisible();
  await expect.poll(() => catalogue.commentsOf(app.id).map((c) => c.body)).toContain("Posted beside odd ones");

  // Answers whose comments are no list, or that are no object, show no comments, and the next
  // well-formed answer shows them again.
  const refresh = () => comments.getByRole("button", { name: "刷新评论" }).click();
  for (const shape of [{ comments: "none" }, { comments: { 1: { id: 1, body: "Keyed" } } }, ["a list"], "text", 42, null]) {
    catalogue.rewriteAnswers("GET", commentsPath, () => shape);
    await refresh();
    await expect(comments.getByText("还没有评论")).toBeVisible();
    await expect(comments.getByTestId("comments-unavailable")).toHaveCount(0);
    catalogue.rewriteAnswers("GET", commentsPath, withOdd);
    await refresh();
    await expect(item("A well-formed comment")).toBeVisible();
  }

  // A mark answered with a count of another type counts the page's own mark.
  catalogue.rewriteAnswers("POST", `/api/v1/apps/${app.id}/outdated-marks`, () => ({ outdatedMarks: "many" }));
  const form = detail(page).getByRole("region", { name: "标记为过时" });
  await form.getByRole("button", { name: "报告过时" }).click();
  await form.getByLabel("说明").fill("Upstream has 2.0");
  await form.getByRole("button", { name: "提交" }).click();
  await expect.poll(notifications).toContainEqual(expect.stringContaining("已标记为过时（共 1 次）"));
  await expect(detail(page).getByTestId("outdated-badge")).toHaveText("1 人标记为过时");

  // A conversation answered without a usable id is a failure to contact, told as such.
  catalogue.rewriteAnswers("POST", `/api/v1/apps/${app.id}/chat`, () => ({ conversation: { id: "12" } }));
  await detail(page).getByRole("button", { name: "联系发布者" }).click();
  await expect.poll(notifications).toContainEqual(expect.stringContaining("无法联系发布者"));
  await expect(detail(page)).toBeVisible();
  await expect(item("A well-formed comment")).toBeVisible();

  expect(errors).toEqual({ uncaught: [], logged: [] });
});

test("Messages shows the well-formed conversations and messages beside odd ones, and takes events of any data", async ({
  page,
  store,
}) => {
  const { catalogue } = store;
  catalogue.setChatEnabled(true);
  catalogue.setApps([catalogue.app({ name: "Notes" })]);
  const notes = catalogue.addConversation({ peer: { displayName: "Notes team", avatarUrl: "" }, appName: "Notes" });
  catalogue.pushChat(notes.id, "Hello from the publisher");
  const oddConversations = [
    {
      id: 901,
      peer: { displayName: 7, avatarUrl: 5 },
      lastMessageBody: { text: "x" },
      unreadCount: "3",
      lastMessageAt: 1767600000,
    },
    { id: 902, topic: 42, peer: { avatarUrl: "" }, unreadCount: -1 },
    { id: 903, peer: "publisher", topic: LONG_NAME, appName: ["Notes"], updatedAt: {} },
    { id: "904", peer: { displayName: "A text id" } },
    null,
    "a conversation",
    { peer: { displayName: "No id" } },
  ];
  const oddMessages = [
    { id: 911, body: { text: "x" }, senderName: 9, isMine: "true", createdAt: [] },
    { id: 912, body: "A message whose sender is odd", senderName: { name: "x" }, senderAvatarUrl: 7 },
    { id: 914, body: "A message from a name with an override", senderName: "\u202EPublisher", createdAt: "2026-01-05T08:00:00Z" },
    { body: "A message without an id" },
    { id: "913", body: "A message with a text id" },
    5,
    null,
  ];
  const conversationsPath = "/api/v1/chat/conversations";
  const messagesPath = `/api/v1/chat/conversations/${notes.id}/messages`;
  catalogue.rewriteAnswers("GET", conversationsPath, (a) => ({
    conversations: [...(a.conversations as unknown[]), ...oddConversations],
  }));
  catalogue.rewriteAnswers("GET", messagesPath, (a) => ({ messages: [...(a.messages as unknown[]), ...oddMessages] }));
  await store.addSource({ name: "Home" });
  const errors = recordScriptErrors(page);
  await page.goto("/");
  await page.locator('nav [data-view="messages"]').click();

  // Newest first; those without a time after, as the source sent them.
  const rows = page.getByTestId("conversation");
  await expect(rows).toHaveText([/Notes team/, /会话 #901/, /会话 #902/, new RegExp(LONG_NAME)]);
  await expect(rows.nth(0).getByTestId("unread")).toHaveText("1");
  for (const i of [1, 2, 3]) await expect(rows.nth(i).getByTestId("unread")).toHaveCount(0);
  await expect(page.getByRole("list", { name: "会话" })).not.toContainText("[object Object]");

  await rows.nth(0).click();
  const thread = page.getByTestId("conversation-panel");
  const messages = thread.getByTestId("message");
  await expect(messages).toHaveText([
    /Hello from the publisher/,
    /^\s*·\s*$/,
    /A message whose sender is odd/,
    /A message from a name with an override/,
  ]);
  await expect(messages.nth(1)).toHaveAttribute("data-mine", "false");
  // A sender name with a right-to-left override reverses nothing after it: the time is drawn left
  // to right after the "·".
  const drawn = await messages.nth(3).locator("p").first().evaluate((line) => {
    const chars: { char: string; left: number }[] = [];
    const walk = document.createTreeWalker(line, NodeFilter.SHOW_TEXT);
    for (let node = walk.nextNode(); node; node = walk.nextNode()) {
      for (let i = 0; i < node.textContent!.length; i++) {
        const range = document.createRange();
        range.setStart(node, i);
        range.setEnd(node, i + 1);
        chars.push({ char: node.textContent![i], left: range.getBoundingClientRect().left });
      }
    }
    const after = chars.slice(chars.findIndex((c) => c.char === "·")).filter((c) => c.char.trim() !== "");
    return { text: after.map((c) => c.char).join(""), leftToRight: after.every((c, i) => i === 0 || c.left > after[i - 1].left) };
  });
  expect(drawn).toEqual({ text: "·01/0508:00", leftToRight: true });

  // Sending works beside the odd messages.
  await page.getByTestId("composer").fill("Sent beside odd ones");
  await thread.getByRole("button", { name: "发送" }).click();
  await expect(thread.getByText("Sent beside odd ones")).toBeVisible();
  await expect.poll(() => catalogue.messages.at(-1)).toMatchObject({ body: "Sent beside odd ones", isMine: true });

  // A chat event makes the page load again whatever its data.
  await expect.poll(() => catalogue.openStreams).toBe(1);
  const payloads = [
    "not json",
    "[1, 2, 3]",
    '{"type": 7, "conversationId": "x", "messageId": null}',
    "null",
    `{"conversationId":\n${notes.id}}`,
  ];
  for (const [i, payload] of payloads.entries()) {
    const text = `After odd event ${i + 1}`;
    catalogue.receive(notes.id, text);
    catalogue.emitRaw("chat", payload);
    await expect(thread.getByText(text)).toBeVisible();
  }

  // Lists that are no list show none.
  catalogue.rewriteAnswers("GET", conversationsPath, () => ({ conversations: { 1: { id: 1 } } }));
  catalogue.rewriteAnswers("GET", messagesPath, () => ({ messages: "none" }));
  await page.getByRole("button", { name: "刷新" }).click();
  await expect(page.getByTestId("no-conversations")).toBeVisible();
  await expect(thread.getByText("还没有消息")).toBeVisible();

  expect(errors).toEqual({ uncaught: [], logged: [] });
});
