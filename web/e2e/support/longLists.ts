import type { CatalogueStandin, Conversation } from "./catalogue";

// Long lists of what a source relays, for the browser tests and the benchmarks: many comments on
// one app, and a long thread in one conversation. The relay passes at most 1 MiB, so the thread's
// messages are sent with the members the page shows only.

/** `count` comments on the app (its catalogue id), "Comment 1" first, by another user. */
export function manyComments(catalogue: CatalogueStandin, appId: number, count: number): void {
  for (let i = 1; i <= count; i++) catalogue.addComment(appId, `Comment ${i}`, { username: `User ${i}` });
}

/**
 * A conversation with `count` messages, "Message 1" first, alternately the publisher's and the
 * user's; its messages are answered without the members the page does not read.
 */
export function longThread(catalogue: CatalogueStandin, count: number, name = "Long thread"): Conversation {
  const conv = catalogue.addConversation({ peer: { displayName: name, avatarUrl: "" } });
  for (let i = 1; i <= count; i++) {
    const m = catalogue.receive(conv.id, `Message ${i}`);
    m.isMine = i % 2 === 0;
  }
  catalogue.rewriteAnswers("GET", `/api/v1/chat/conversations/${conv.id}/messages`, (answer) => ({
    messages: (answer.messages as { id: number; isMine: boolean; createdAt: string; body: string }[]).map(
      ({ id, isMine, createdAt, body }) => ({ id, isMine, createdAt, body }),
    ),
  }));
  return conv;
}

/**
 * `count` conversations, "Peer 1" the oldest, each with a last message ("Last message N"); they
 * are answered with the members the page shows only, so that thousands fit the relay's 1 MiB.
 */
export function manyConversations(catalogue: CatalogueStandin, count: number): Conversation[] {
  const made = Array.from({ length: count }, (_, i) =>
    catalogue.addConversation({ peer: { displayName: `Peer ${i + 1}`, avatarUrl: "" }, lastMessageBody: `Last message ${i + 1}` }),
  );
  catalogue.rewriteAnswers("GET", "/api/v1/chat/conversations", (answer) => ({
    conversations: (answer.conversations as Conversation[]).map(({ id, peer, lastMessageBody, lastMessageAt, unreadCount }) => ({
      id,
      peer: { displayName: peer.displayName },
      lastMessageBody,
      lastMessageAt,
      unreadCount,
    })),
  }));
  return made;
}
