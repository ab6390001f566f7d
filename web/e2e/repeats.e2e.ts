import type { Page } from "@playwright/test";
import { cachedAppId, DEVICE_USER, expect, recordScriptErrors, test } from "./fixtures";

// A source that lists an entry twice under one id in one answer: the page shows the first, and
// what it shows and acts on is the entry pressed; the source's next answer, without the repeat,
// is what the page shows then. The browser starts in Chinese.

test.use({ platformUser: DEVICE_USER });

type Json = Record<string, unknown>;
/** The answer's list with a copy of its first entry, renamed, added at the end. */
const withRepeat = (list: Json[], change: Json) => [...list, { ...list[0], ...change }];

const conversationRows = (page: Page) => page.getByTestId("conversation");
const thread = (page: Page) => page.getByTestId("conversation-panel");

test("conversations and messages listed twice under one id show once; the next answer shows as sent", async ({
  page,
  store,
}) => {
  const { catalogue } = store;
  catalogue.setChatEnabled(true);
  const billing = catalogue.addConversation({ peer: { displayName: "Billing desk", avatarUrl: "" } });
  catalogue.addConversation({ peer: { displayName: "Notes team", avatarUrl: "" } });
  catalogue.pushChat(billing.id, "First bill");
  catalogue.pushChat(billing.id, "Second bill");
  const conversationsPath = "/api/v1/chat/conversations";
  const messagesPath = `/api/v1/chat/conversations/${billing.id}/messages`;
  // Billing desk again, under another name and newer, so that it would sort first; and its first
  // message again, with another text.
  catalogue.rewriteAnswers("GET", conversationsPath, (a) => ({
    conversations: withRepeat(a.conversations as Json[], {
      peer: { displayName: "A repeat of Billing desk", avatarUrl: "" },
      lastMessageAt: "2027-01-01T00:00:00Z",
    }),
  }));
  catalogue.rewriteAnswers("GET", messagesPath, (a) => ({
    messages: withRepeat(a.messages as Json[], { body: "A repeat of the first bill" }),
  }));
  await store.addSource({ name: "Home" });
  const errors = recordScriptErrors(page);
  await page.goto("/");
  await page.locator('nav [data-view="messages"]').click();

  await expect(conversationRows(page)).toHaveText([/Billing desk/, /Notes team/]);
  await expect(page.getByText("A repeat of Billing desk")).toHaveCount(0);

  // Each row pressed is the one selected, heading and Clear dialog alike.
  for (const [name, other] of [["Notes team", "Billing desk"], ["Billing desk", "Notes team"]]) {
    await conversationRows(page).filter({ hasText: name }).click();
    await expect(page.locator('[data-testid="conversation"][aria-current="true"]')).toHaveText(new RegExp(name));
    await expect(page.locator('[data-testid="conversation"][aria-current="true"]')).toHaveCount(1);
    await expect(thread(page).getByRole("heading", { level: 3 })).toHaveText(name);
    await thread(page).getByRole("button", { name: "清空会话" }).click();
    await expect(page.getByRole("dialog")).toContainText(name);
    await expect(page.getByRole("dialog")).not.toContainText(other);
    await page.getByRole("dialog").getByRole("button", { name: "取消" }).click();
    await expect(page.getByRole("dialog")).toHaveCount(0);
  }
  await expect(thread(page).getByTestId("message")).toHaveText([/First bill/, /Second bill/]);

  // The next answers hold no repeat, and fewer entries: the page shows just those.
  catalogue.rewriteAnswers("GET", conversationsPath, (a) => ({
    conversations: (a.conversations as Json[]).filter((c) => c.id === billing.id),
  }));
  catalogue.rewriteAnswers("GET", messagesPath, (a) => ({ messages: (a.messages as Json[]).slice(1) }));
  await page.getByRole("button", { name: "刷新" }).click();
  await expect(conversationRows(page)).toHaveText([/Billing desk/]);
  await expect(thread(page).getByTestId("message")).toHaveText([/Second bill/]);
  expect(errors).toEqual({ uncaught: [], logged: [] });
});

test("comments and replies listed twice under one id show once; the next answer shows as sent", async ({ page, store }) => {
  const { catalogue } = store;
  const app = catalogue.app({ name: "Talk" });
  catalogue.setApps([app]);
  const first = catalogue.addComment(app.id, "The first comment", { username: "Ann" });
  const reply = catalogue.addComment(app.id, "A reply to Ann", { username: "Bo", parentId: first.id });
  await store.addSource();
  await store.api("POST", `/apps/${await cachedAppId(store.api, app.packageId)}/comments`, { body: "My own comment" });
  const mine = catalogue.commentsOf(app.id).find((c) => c.body === "My own comment")!;
  const path = `/api/v1/apps/${app.id}/comments`;
  // Ann's comment again, as a reply to itself and as a comment; Bo's reply again, under mine.
  catalogue.rewriteAnswers("GET", path, (a) => {
    const list = a.comments as Json[];
    const ann = list.find((c) => c.id === first.id)!;
    const bo = (ann.replies as Json[])[0];
    const own = list.find((c) => c.id === mine.id)!;
    return {
      comments: [
        { ...ann, replies: [bo, { ...ann, body: "Ann's again, as a reply", replies: [] }] },
        { ...ann, body: "Ann's again" },
        { ...own, replies: [{ ...bo, body: "Bo's again, under mine" }] },
      ],
    };
  });
  const errors = recordScriptErrors(page);
  await page.goto("/");
  await page.getByRole("article", { name: "Talk" }).getByRole("button", { name: /Talk/ }).first().click();

  const comments = page.getByTestId("app-detail").getByRole("region", { name: "评论" });
  const shown = () =>
    comments.locator("li[data-comment-id]").evaluateAll((els) => els.map((e) => [e.getAttribute("data-comment-id"), e.textContent]));
  await expect
    .poll(shown)
    .toEqual([
      [String(first.id), expect.stringContaining("The first comment")],
      [String(reply.id), expect.stringContaining("A reply to Ann")],
      [String(mine.id), expect.stringContaining("My own comment")],
    ]);
  await expect(comments).not.toContainText("again");

  // Delete on my comment deletes mine; Reply on Ann's answers hers.
  const row = (id: number) => comments.locator(`li[data-comment-id="${id}"]`);
  await expect(row(first.id).getByRole("button", { name: /删除/ })).toHaveCount(0);
  await row(first.id).getByRole("button", { name: "回复" }).click();
  await row(first.id).getByLabel(/回复/).fill("Answering Ann");
  await row(first.id).getByRole("button", { name: "发送回复" }).click();
  await expect.poll(() => catalogue.commentsOf(app.id).find((c) => c.body === "Answering Ann")?.parentId).toBe(first.id);

  // The next answer holds no repeat: the page shows it as sent, my comment left out of it.
  catalogue.rewriteAnswers("GET", path, (a) => ({ comments: (a.comments as Json[]).filter((c) => c.id !== mine.id) }));
  await comments.getByRole("button", { name: "刷新评论" }).click();
  await expect.poll(() => shown().then((rows) => rows.map(([id]) => id))).toEqual([
    String(first.id),
    String(reply.id),
    String(catalogue.commentsOf(app.id).find((c) => c.body === "Answering Ann")!.id),
  ]);
  catalogue.rewriteAnswers("GET", path, null);
  await comments.getByRole("button", { name: "刷新评论" }).click();
  await expect(row(mine.id)).toBeVisible();
  await row(mine.id).getByRole("button", { name: /删除/ }).click();
  await expect(row(mine.id)).toHaveCount(0);
  await expect.poll(() => catalogue.commentsOf(app.id).map((c) => c.id)).not.toContain(mine.id);
  expect(errors).toEqual({ uncaught: [], logged: [] });
});
