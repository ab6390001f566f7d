import type { Page } from "@playwright/test";
import { DEVICE_USER, expect, openView, recordNotifications, test as base } from "./fixtures";
import { CatalogueStandin, type Conversation } from "./support/catalogue";
import { addSource } from "./support/store";

// Many chat sources, each a source server of its own: the browser holds six connections to the
// service, so the page's event streams must leave room for its loads and sends, and every
// source's changes must still reach it. The browser starts in Chinese.

interface ChatSource {
  id: number;
  name: string;
  catalogue: CatalogueStandin;
  conversation: Conversation;
}

const test = base.extend<{ chatSources: (n: number) => Promise<ChatSource[]> }>({
  // n sources that offer chat, each with one conversation that has one message; the first is the
  // fixture's stand-in, the others are started here and stopped after the test.
  chatSources: async ({ store }, use) => {
    const started: CatalogueStandin[] = [];
    try {
      await use(async (n) => {
        const made: ChatSource[] = [];
        for (let i = 1; i <= n; i++) {
          let catalogue = store.catalogue;
          if (i > 1) {
            catalogue = new CatalogueStandin();
            started.push(catalogue);
            await catalogue.start();
          }
          catalogue.setChatEnabled(true);
          const name = `Source ${i}`;
          const conversation = catalogue.addConversation({ peer: { displayName: `Desk ${i}`, avatarUrl: "" } });
          catalogue.pushChat(conversation.id, `Hello from desk ${i}`);
          const { id } = await addSource(store.api, catalogue, { name });
          made.push({ id, name, catalogue, conversation });
        }
        return made;
      });
    } finally {
      for (const c of started) await c.stop();
    }
  },
});

test.use({ platformUser: DEVICE_USER });

const thread = (page: Page) => page.getByTestId("conversation-panel");
const row = (page: Page, s: ChatSource) => page.locator(`[data-testid="conversation"][data-key="${s.id}:${s.conversation.id}"]`);
const openStreams = (sources: ChatSource[]) => sources.reduce((n, s) => n + s.catalogue.openStreams, 0);

for (const n of [6, 7, 10]) {
  test(`${n} chat sources: four streams, the selected source's among them; sends, loads, Sources and every source's events work`, async ({
    page,
    chatSources,
  }, testInfo) => {
    const sources = await chatSources(n);
    const notifications = await recordNotifications(page);
    await page.goto("/");
    await openView(page, "messages");
    await expect(page.getByTestId("conversation")).toHaveCount(n);

    // The last source's conversation: not among the first four sources.
    const selected = sources[n - 1];
    await row(page, selected).click();
    await expect(thread(page).getByTestId("message")).toHaveText([new RegExp(`Hello from desk ${n}`)]);

    // A send reaches its source and shows.
    await page.getByTestId("composer").fill(`Sent to desk ${n}`);
    await thread(page).getByRole("button", { name: "发送" }).click();
    await expect(thread(page).getByTestId("message").last()).toContainText(`Sent to desk ${n}`);
    expect(selected.catalogue.messages.at(-1)).toMatchObject({ body: `Sent to desk ${n}`, isMine: true });

    // Four streams are open, the selected source's among them.
    await expect.poll(() => selected.catalogue.openStreams).toBe(1);
    await expect.poll(() => openStreams(sources)).toBe(4);

    // A message with its event at every source shows: first at the sources without a stream, by
    // the page's reload of them alone; then at the others, by their streams.
    const streamed = sources.filter((s) => s.catalogue.openStreams === 1);
    for (const group of [sources.filter((s) => !streamed.includes(s)), streamed]) {
      const told = Date.now();
      for (const s of group) s.catalogue.pushChat(s.conversation.id, `News from ${s.name}`);
      for (const s of group) await expect(row(page, s)).toContainText(`News from ${s.name}`);
      const how = group === streamed ? "by their streams" : "without a stream";
      testInfo.annotations.push({ type: `events of ${group.length} sources ${how} shown after (ms)`, description: String(Date.now() - told) });
    }
    await expect(thread(page).getByTestId("message").last()).toContainText(`News from ${selected.name}`);

    // Another view opens beside the streams.
    await openView(page, "sources");
    await expect(page.getByTestId("source-row")).toHaveCount(n);
    expect(await notifications()).toEqual([]);
  });
}
