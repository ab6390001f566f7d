import type { Page, Request } from "@playwright/test";
import { DEVICE_USER, expect, recordNotifications, test } from "./fixtures";
import type { Store } from "./fixtures";

// Chat events in a burst, and steadily from a slow source: the page loads each list at most once
// at a time, shows no failure it did not have, leaves no source out, and ends with what the source
// holds. The browser starts in Chinese.

test.use({ platformUser: DEVICE_USER });

const thread = (page: Page) => page.getByTestId("conversation-panel");

/**
 * The most requests of each kind (conversations, messages) that the page had under way at once,
 * and those that failed otherwise than by the page's own abort.
 */
function watchLoads(page: Page) {
  const open = new Map<string, Set<Request>>();
  const most = new Map<string, number>();
  const failed: string[] = [];
  let messagesAsked = 0;
  const kindOf = (r: Request) => {
    const path = new URL(r.url()).pathname;
    if (r.method() !== "GET") return undefined;
    if (path === "/api/client/v1/chat/conversations") return "conversations";
    if (/^\/api\/client\/v1\/chat\/conversations\/\d+\/messages$/.test(path)) return "messages";
    return undefined;
  };
  page.on("request", (r) => {
    const kind = kindOf(r);
    if (!kind) return;
    if (kind === "messages") messagesAsked++;
    const set = open.get(kind) ?? new Set();
    set.add(r);
    open.set(kind, set);
    most.set(kind, Math.max(most.get(kind) ?? 0, set.size));
  });
  const end = (r: Request) => open.get(kindOf(r) ?? "")?.delete(r);
  page.on("requestfinished", end);
  page.on("requestfailed", (r) => {
    end(r);
    if (kindOf(r) && r.failure()?.errorText !== "net::ERR_ABORTED") failed.push(`${r.url()}: ${r.failure()?.errorText}`);
  });
  return { most: () => Object.fromEntries(most), failed, messagesAsked: () => messagesAsked };
}

async function openThread(page: Page, store: Store) {
  const { catalogue } = store;
  catalogue.setChatEnabled(true);
  catalogue.addConversation({ peer: { displayName: "Billing desk", avatarUrl: "" } });
  const conv = catalogue.addConversation({ peer: { displayName: "Notes team", avatarUrl: "" } });
  catalogue.pushChat(conv.id, "Hello from the publisher");
  await store.addSource({ name: "Home" });
  const notifications = await recordNotifications(page);
  const loads = watchLoads(page);
  await page.goto("/");
  await page.locator('nav [data-view="messages"]').click();
  await page.getByTestId("conversation").filter({ hasText: "Notes team" }).click();
  await expect(thread(page).getByTestId("message")).toHaveText([/Hello from the publisher/]);
  return { conv, notifications, loads };
}

/** The page shows what the source holds: both conversations, and the thread up to its last message. */
async function expectSourceData(page: Page, store: Store, conversationId: number) {
  const held = store.catalogue.messages.filter((m) => m.conversationId === conversationId);
  const rows = page.getByTestId("conversation");
  await expect(rows).toHaveText([new RegExp(held.at(-1)!.body), /Billing desk/]);
  await expect(thread(page).getByTestId("message").last()).toContainText(held.at(-1)!.body);
  await expect(thread(page).locator("li[aria-setsize]").first()).toHaveAttribute("aria-setsize", String(held.length));
}

test("a burst of 1,000 chat events ends with the source's data, one load at a time and no notice", async ({ page, store }) => {
  const { catalogue } = store;
  const { conv, notifications, loads } = await openThread(page, store);

  // 1,000 messages, each with its event, within a second: ten rounds of 100, 100 ms apart.
  for (let round = 0; round < 10; round++) {
    for (let i = 1; i <= 100; i++) catalogue.pushChat(conv.id, `Burst ${round * 100 + i}`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  await expectSourceData(page, store, conv.id);
  await expect(thread(page).getByTestId("message").last()).toContainText("Burst 1000");
  expect(loads.most()).toEqual({ conversations: 1, messages: 1 });
  expect(loads.failed).toEqual([]);
  expect(await notifications()).toEqual([]);
});

test("steady events from a slow source never hold a new message back", async ({ page, store }) => {
  const { catalogue } = store;
  const { conv, notifications, loads } = await openThread(page, store);
  catalogue.delayAnswers("GET", "/api/v1/chat/conversations", 800);
  catalogue.delayAnswers("GET", `/api/v1/chat/conversations/${conv.id}/messages`, 800);

  // An event every 400 ms, at most 40 of them; a new message comes (without an event of its own)
  // once a few have gone, and must show while they still go on.
  const LAST = 40;
  let events = 0;
  const timer = setInterval(() => {
    if (events === LAST) return;
    events++;
    catalogue.emit("chat", { type: "message", conversationId: conv.id });
  }, 400);
  try {
    await expect.poll(() => events).toBeGreaterThanOrEqual(3);
    catalogue.receive(conv.id, "Not held back");
    const state = async () =>
      (await thread(page).getByText("Not held back").isVisible()) ? "shown" : events === LAST ? "events ended first" : "waiting";
    await expect.poll(state).not.toBe("waiting");
    expect(await state()).toBe("shown");
  } finally {
    clearInterval(timer);
  }
  catalogue.delayAnswers("GET", "/api/v1/chat/conversations", 0);
  catalogue.delayAnswers("GET", `/api/v1/chat/conversations/${conv.id}/messages`, 0);
  await expectSourceData(page, store, conv.id);
  expect(loads.most()).toEqual({ conversations: 1, messages: 1 });
  expect(loads.failed).toEqual([]);
  expect(await notifications()).toEqual([]);
});

test("a change told during a load that began before it shows, whoever began that load", async ({ page, store }) => {
  const { catalogue } = store;
  catalogue.setChatEnabled(true);
  const conv = catalogue.addConversation({ peer: { displayName: "Notes team", avatarUrl: "" } });
  catalogue.pushChat(conv.id, "Hello from the publisher");
  await store.addSource({ name: "Home" });
  const notifications = await recordNotifications(page);
  const loads = watchLoads(page);
  const listPath = "/api/v1/chat/conversations";
  const messagesPath = `/api/v1/chat/conversations/${conv.id}/messages`;
  const asked = (path: string) => catalogue.requests.filter((r) => r.method === "GET" && r.path === path).length;
  // The source answers its lists slowly, with what it held when asked: a load under way when a
  // message comes lacks it.
  catalogue.delayAnswers("GET", listPath, 2000);
  catalogue.delayAnswers("GET", messagesPath, 2000);
  const row = page.getByTestId("conversation");

  // Each case: something other than an event begins a load; once the source has read its records
  // for it, a message comes with its event, which must show.
  const during = async (path: string, begin: () => Promise<void>, body: string) => {
    const before = asked(path);
    await begin();
    await expect.poll(() => asked(path)).toBeGreaterThan(before);
    await expect.poll(() => catalogue.openStreams).toBe(1);
    catalogue.pushChat(conv.id, body);
  };

  // The view's first load.
  await page.goto("/");
  await during(listPath, () => page.locator('nav [data-view="messages"]').click(), "During the first load");
  await expect(row).toContainText("During the first load");

  // The first load of the selected conversation's messages.
  await during(messagesPath, () => row.click(), "During the thread's first load");
  await expect(thread(page).getByTestId("message").last()).toContainText("During the thread's first load");

  // Refresh.
  await during(messagesPath, () => page.getByRole("button", { name: "刷新" }).click(), "During Refresh");
  await expect(thread(page).getByTestId("message").last()).toContainText("During Refresh");
  await expect(row).toContainText("During Refresh");

  // The reload after a send.
  await during(
    messagesPath,
    async () => {
      await page.getByTestId("composer").fill("Sent");
      await thread(page).getByRole("button", { name: "发送" }).click();
    },
    "During the send's reload",
  );
  await expect(thread(page).getByTestId("message").last()).toContainText("During the send's reload");
  await expect(row).toContainText("During the send's reload");

  expect(loads.most()).toEqual({ conversations: 1, messages: 1 });
  expect(loads.failed).toEqual([]);
  expect(await notifications()).toEqual([]);
});

test("a source that stamps each answer with its time: the stream opens once, loads follow events and reconnections", async ({ page, store }) => {
  const { catalogue } = store;
  const listPath = "/api/v1/chat/conversations";
  catalogue.rewriteAnswers("GET", listPath, (answer) => ({
    conversations: (answer.conversations as Record<string, unknown>[]).map((c) => ({ ...c, updatedAt: new Date().toISOString() })),
  }));
  const { conv, notifications, loads } = await openThread(page, store);
  const openings = () => catalogue.requests.filter((r) => r.path === "/api/v1/chat/events").length;
  const listLoads = () => catalogue.requests.filter((r) => r.method === "GET" && r.path === listPath).length;
  const last = thread(page).getByTestId("message").last();

  // Each event loads each list once or twice more; the page's own answers open nothing again.
  const EVENTS = 3;
  for (let i = 1; i <= EVENTS; i++) {
    catalogue.pushChat(conv.id, `Stamped ${i}`);
    await expect(last).toContainText(`Stamped ${i}`);
  }
  expect(openings()).toBe(1);
  // The view's first load, the one its stream's opening asks for, and two per event at most.
  expect(listLoads()).toBeLessThanOrEqual(2 + 2 * EVENTS);

  // A change that no event tells, then the source ends its stream: the browser connects again,
  // and that opening's load shows it.
  catalogue.receive(conv.id, "Told to no stream");
  catalogue.endStreams();
  await expect(last).toContainText("Told to no stream");
  // The change may also have come by the reload of a source without an open stream; the
  // reconnection comes all the same.
  await expect.poll(() => openings()).toBe(2);

  expect(loads.most()).toEqual({ conversations: 1, messages: 1 });
  expect(loads.failed).toEqual([]);
  expect(await notifications()).toEqual([]);
});
