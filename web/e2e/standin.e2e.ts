// The stand-ins as the service sees them: what the other browser tests rely on.
import { DEVICE_USER, expect, test } from "./fixtures";

type Apps = { apps: Array<{ id: number; name: string; iconUrl: string; externalId: string }> };

test("a protected source syncs with its password only, and its icons are stored", async ({ store }) => {
  const { catalogue } = store;
  catalogue.requireAuth("s3cret");
  catalogue.setApps([catalogue.app({ name: "Locked" })]);

  const source = await store.addSource({ password: "nope", sync: false });
  const refused = await store.apiRaw("POST", `/sources/${source.id}/sync`);
  expect(refused.status).toBe(401);

  await store.api("PATCH", `/sources/${source.id}`, { name: "Test Source", url: catalogue.url, password: "s3cret" });
  await store.api("POST", `/sources/${source.id}/sync`);
  const { apps } = await store.api<Apps>("GET", "/apps?page=1&pageSize=100");
  expect(apps.map((a) => a.name)).toEqual(["Locked"]);
  expect(apps[0].iconUrl).toMatch(/^\/api\/client\/v1\/assets\/\d+$/);
  const icon = await fetch(store.url + apps[0].iconUrl);
  expect(icon.headers.get("content-type")).toContain("image/png");
  const index = catalogue.requests.filter((r) => r.path === "/source/v2/index.json");
  expect(index.at(-1)?.headers["x-source-password"]).toBe("s3cret");
});

test.describe("relayed features", () => {
  test.use({ platformUser: DEVICE_USER });

  test("comments and outdated marks go to the stand-in and back", async ({ store }) => {
    const { catalogue } = store;
    const published = catalogue.app({ name: "Talked about" });
    catalogue.setApps([published]);
    catalogue.addComment(published.id, "from someone else");
    await store.addSource();
    const { apps } = await store.api<Apps>("GET", "/apps?page=1&pageSize=100");
    const id = apps[0].id;

    await store.api("POST", `/apps/${id}/comments`, { body: "mine" });
    type Comments = { comments: Array<{ id: number; body: string; canDelete: boolean; username: string }> };
    const listed = await store.api<Comments>("GET", `/apps/${id}/comments`);
    expect(listed.comments.map((c) => [c.body, c.canDelete])).toEqual([
      ["from someone else", false],
      ["mine", true],
    ]);
    const mine = listed.comments.find((c) => c.canDelete)!;
    await store.api("DELETE", `/apps/${id}/comments/${mine.id}`);
    expect(catalogue.commentsOf(published.id).map((c) => c.body)).toEqual(["from someone else"]);

    const marked = await store.api<{ outdatedMarks: number }>("POST", `/apps/${id}/outdated-marks`, {
      note: "old",
    });
    expect(marked.outdatedMarks).toBe(1);
  });

  test("a chat event pushed by the stand-in reaches the service's event stream", async ({ store }) => {
    const { catalogue } = store;
    catalogue.setChatEnabled(true);
    catalogue.setApps([catalogue.app({ name: "Chatty" })]);
    const source = await store.addSource();
    const { apps } = await store.api<Apps>("GET", "/apps?page=1&pageSize=100");
    const { conversation } = await store.api<{ conversation: { id: number } }>("POST", `/apps/${apps[0].id}/chat`, {});

    const abort = new AbortController();
    const stream = await fetch(`${store.url}/api/client/v1/chat/events?sourceId=${source.id}`, {
      headers: { "x-vq-user-id": DEVICE_USER.id, "x-vq-device-id": DEVICE_USER.deviceId! },
      signal: abort.signal,
    });
    expect(stream.status).toBe(200);
    const reader = stream.body!.getReader();
    const decoder = new TextDecoder();
    let text = decoder.decode((await reader.read()).value);
    await expect.poll(() => catalogue.openStreams).toBe(1);
    catalogue.pushChat(conversation.id, "hello from the publisher");
    while (!text.includes("event: chat")) {
      const chunk = await reader.read();
      if (chunk.done) throw new Error(`event stream ended: ${text}`);
      text += decoder.decode(chunk.value);
    }
    abort.abort();

    type Messages = { messages: Array<{ body: string; isMine: boolean }> };
    const listed = await store.api<Messages>(
      "GET",
      `/chat/conversations/${conversation.id}/messages?sourceId=${source.id}`,
    );
    expect(listed.messages).toEqual([expect.objectContaining({ body: "hello from the publisher", isMine: false })]);
  });
});
