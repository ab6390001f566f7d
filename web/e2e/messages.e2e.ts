import type { Page } from "@playwright/test";
import { DEVICE_USER, expect, snap, test } from "./fixtures";
import type { Store } from "./fixtures";

test.use({ platformUser: DEVICE_USER });

const conversations = (page: Page) => page.getByTestId("conversation");
const thread = (page: Page) => page.getByTestId("conversation-panel");

async function chatSource(store: Store) {
  const { catalogue } = store;
  catalogue.setChatEnabled(true);
  catalogue.setApps([catalogue.app({ name: "Notes" })]);
  const older = catalogue.addConversation({ peer: { displayName: "Billing desk", avatarUrl: "" }, topic: "Billing" });
  const notes = catalogue.addConversation({ peer: { displayName: "Notes team", avatarUrl: "" }, appName: "Notes" });
  catalogue.pushChat(notes.id, "Hello from the publisher");
  await store.addSource({ name: "Home" });
  return { older, notes };
}

const openMessages = async (page: Page) => {
  await page.locator('nav [data-view="messages"]').click();
  await expect(conversations(page).first()).toBeVisible();
};

test("conversations, a sent message, a live event and clearing", async ({ page, store }) => {
  const { catalogue } = store;
  const { older, notes } = await chatSource(store);
  await page.goto("/");
  await openMessages(page);

  // Newest first, tagged with the source; the unread message counted.
  await expect(conversations(page)).toHaveCount(2);
  await expect(conversations(page).first()).toContainText("Notes team");
  await expect(conversations(page).first()).toContainText("Home · Notes");
  await expect(conversations(page).first().getByTestId("unread")).toHaveText("1");

  await conversations(page).first().click();
  await expect(thread(page).getByTestId("message")).toHaveText([/Hello from the publisher/]);

  // A blank message is not sent; a typed one is, as typed.
  const composer = page.getByTestId("composer");
  const send = thread(page).getByRole("button", { name: "发送" });
  await composer.fill("   ");
  await expect(send).toBeDisabled();
  await composer.fill("Thanks, works fine ");
  await send.click();
  await expect(thread(page).getByTestId("message").last()).toContainText("Thanks, works fine");
  await expect(thread(page).getByTestId("message").last()).toHaveAttribute("data-mine", "true");
  await expect(composer).toHaveValue("");
  await expect.poll(() => catalogue.messages.at(-1)).toMatchObject({ body: "Thanks, works fine ", isMine: true });

  // A message from the publisher reaches the open thread through the event stream alone, once
  // the page's stream is open at the source.
  await expect.poll(() => catalogue.openStreams).toBe(1);
  catalogue.pushChat(notes.id, "Live reply");
  await expect(thread(page).getByText("Live reply")).toBeVisible();
  await expect(conversations(page).first()).toContainText("Live reply");

  // Clearing, confirmed, removes it at the source and from the list.
  await thread(page).getByRole("button", { name: "清空会话" }).click();
  await page.getByTestId("confirm-clear").click();
  await expect(conversations(page)).toHaveCount(1);
  await expect(conversations(page).first()).toContainText("Billing desk");
  await expect.poll(() => catalogue.conversations.map((c) => c.id)).toEqual([older.id]);
});

test("opening conversations with unread messages leaves their counts to the source", async ({ page, store }) => {
  const { catalogue } = store;
  const { older, notes } = await chatSource(store);
  catalogue.pushChat(older.id, "First bill");
  catalogue.pushChat(older.id, "Second bill");
  // Every read call the page makes, seen as the browser sends it: a page that marks the selected
  // conversation read does so as it loads its messages, so before they are on screen.
  const reads: string[] = [];
  page.on("request", (r) => {
    if (/\/chat\/conversations\/[^/]+\/read/.test(new URL(r.url()).pathname)) reads.push(`${r.method()} ${r.url()}`);
  });
  const row = (id: number) => page.locator(`[data-testid="conversation"][data-key$=":${id}"]`);
  const open = async (id: number, last: string) => {
    await row(id).click();
    await expect(row(id)).toHaveAttribute("aria-current", "true");
    await expect(thread(page).getByTestId("message").last()).toContainText(last);
    expect(reads).toEqual([]);
  };
  await page.goto("/");
  await openMessages(page);
  await expect(row(notes.id).getByTestId("unread")).toHaveText("1");
  await expect(row(older.id).getByTestId("unread")).toHaveText("2");

  await open(notes.id, "Hello from the publisher");
  // A new message in the open conversation changes its unread count, as the source counts it.
  catalogue.pushChat(notes.id, "One more thing");
  await page.getByRole("button", { name: "刷新" }).click();
  await expect(row(notes.id).getByTestId("unread")).toHaveText("2");
  await expect(thread(page).getByTestId("message").last()).toContainText("One more thing");
  expect(reads).toEqual([]);
  await open(older.id, "Second bill");
  await open(notes.id, "One more thing");

  // The counts on the page are the source's, which nothing asked to change.
  await expect(row(notes.id).getByTestId("unread")).toHaveText("2");
  await expect(row(older.id).getByTestId("unread")).toHaveText("2");
  expect([notes.unreadCount, older.unreadCount]).toEqual([2, 2]);
  expect(catalogue.requests.filter((r) => r.path.endsWith("/read"))).toEqual([]);
});

test("a failed send is an error notice and keeps the text", async ({ page, store }) => {
  await chatSource(store);
  await page.goto("/");
  await openMessages(page);
  await conversations(page).first().click();
  await page.route("**/api/client/v1/chat/conversations/*/messages**", (route) =>
    route.request().method() === "POST"
      ? route.fulfill({ status: 502, json: { error: { code: "SOURCE_CHAT_FAILED", message: "Could not reach source chat" } } })
      : route.fallback(),
  );
  await page.getByTestId("composer").fill("Not lost");
  await thread(page).getByRole("button", { name: "发送" }).click();
  await expect(page.getByRole("alert").filter({ hasText: "Could not reach source chat" })).toBeVisible();
  await expect(page.getByTestId("composer")).toHaveValue("Not lost");
});

test("screenshots of the messages view", async ({ page, store }) => {
  await chatSource(store);
  const ready = async (p: Page) => {
    await openMessages(p);
    await conversations(p).first().click();
    await expect(thread(p).getByTestId("message").first()).toBeVisible();
  };
  await page.goto("/");
  await ready(page);
  await snap(page, "messages", { ready });
});

test("Contact publisher on the detail page opens Messages on the app's conversation", async ({ page, store }) => {
  const { catalogue } = store;
  catalogue.setChatEnabled(true);
  catalogue.setApps([catalogue.app({ name: "Notes" }), catalogue.app({ name: "Weather" })]);
  catalogue.addConversation({ peer: { displayName: "Billing desk", avatarUrl: "" }, topic: "Billing" });
  await store.addSource({ name: "Home" });
  await page.goto("/");
  await page.getByRole("button", { name: /Weather/ }).first().click();
  await page.getByRole("button", { name: "联系发布者" }).click();

  // The conversation the source made for the app (once the page has asked for it) is the one
  // selected.
  await expect.poll(() => catalogue.conversations.find((c) => c.appName === "Weather")).toBeDefined();
  const made = catalogue.conversations.find((c) => c.appName === "Weather");
  await expect(page.locator('nav [data-view="messages"]')).toHaveAttribute("aria-current", "page");
  const selected = page.locator('[data-testid="conversation"][aria-current="true"]');
  await expect(selected).toHaveAttribute("data-key", new RegExp(`:${made!.id}$`));
  await expect(thread(page)).toContainText("Home · Weather");
});
