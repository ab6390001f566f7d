// Chat with publishers, relayed to the sources: every chat source's conversations, a
// conversation's messages, sending, clearing, and the event streams. Nothing here marks a
// conversation read: the unread counts are the source's, shown as it sends them.
import { keepPreviousData, type QueryClient, type QueryKey, queryOptions } from "@tanstack/react-query";
import { mergeConversations, parseConversationKey, tagConversations } from "../rules/chat";
import { callApp } from "./catalogueApp";
import { readConversations, readMessages, readStartedConversation } from "./chatReader";
import { api, apiPath } from "./client";
import type { SourceAppDTO, SourceDTO } from "./types";

export const chatKeys = {
  all: ["chat"] as const,
  conversations: (sources: SourceDTO[]) => ["chat", "conversations", sources.map((s) => `${s.id}:${s.name}`)] as const,
  messages: (key: string | undefined) => ["chat", "messages", key] as const,
};

function conversationPath(conversationId: number, action = ""): string {
  return `/chat/conversations/${conversationId}${action}`;
}

/**
 * The conversations of every chat source, newest first; a source whose list fails is left out. A
 * load that the page drops (the query library aborts its signal) fails as a whole, so that the
 * list it would replace stays and no source is left out for it.
 */
export function conversationsQuery(sources: SourceDTO[]) {
  return queryOptions({
    queryKey: chatKeys.conversations(sources),
    queryFn: async ({ signal }) => {
      const lists = await Promise.all(
        sources.map((s) =>
          api
            .get<unknown>("/chat/conversations", { sourceId: s.id }, signal)
            .then((answer) => tagConversations(s, readConversations(answer)))
            .catch((err: unknown) => {
              if (signal.aborted) throw err;
              return [];
            }),
        ),
      );
      return mergeConversations(lists);
    },
    placeholderData: keepPreviousData,
  });
}

/** The messages of one conversation, by its key (source id and conversation id); a dropped load's request is aborted. */
export function messagesQuery(key: string | undefined) {
  const target = key ? parseConversationKey(key) : undefined;
  return queryOptions({
    queryKey: chatKeys.messages(key),
    enabled: !!target,
    queryFn: async ({ signal }) => {
      const answer = await api.get<unknown>(
        conversationPath(target!.conversationId, "/messages"),
        { sourceId: target!.sourceId },
        signal,
      );
      return readMessages(answer);
    },
  });
}

export interface ConversationRef {
  sourceId: number;
  conversationId: number;
}

export const sendMessage = (c: ConversationRef, body: string) =>
  api.post(conversationPath(c.conversationId, "/messages"), { body }, { sourceId: c.sourceId });

export const clearConversation = (c: ConversationRef) =>
  api.del(conversationPath(c.conversationId), { sourceId: c.sourceId });

/** POST apps/{id}/chat: the conversation about the app, made when there is none yet. */
export async function startAppChat(client: QueryClient, app: SourceAppDTO): Promise<number | undefined> {
  return readStartedConversation(await callApp(client, app, (a) => api.post<unknown>(`/apps/${a.id}/chat`, {})));
}

/** The promise of this query's load under way now, whoever started it; none while it is idle. */
export function loadUnderWay(client: QueryClient, queryKey: QueryKey): Promise<unknown> | undefined {
  const query = client.getQueryCache().find({ queryKey, exact: true });
  return query && query.state.fetchStatus !== "idle" ? query.promise : undefined;
}

/** One source's open chat event stream. */
export interface ChatEvents {
  /** Whether the stream is open now (not connecting again, not refused). */
  listening(): boolean;
  close(): void;
}

/**
 * Opens one source's chat event stream, with the page's credentials; each "chat" event calls
 * `onChat`, and so does each opening of the stream (the first, and the browser's reconnections):
 * what changed while no stream listened was told to none. An event only tells that the source's
 * chat has changed: its data is the source's own and is not read. Stream errors are left to the
 * browser, which reconnects by itself unless the service refused the stream.
 */
export function openChatEvents(sourceId: number, onChat: () => void): ChatEvents {
  const stream = new EventSource(apiPath("/chat/events", { sourceId }), { withCredentials: true });
  stream.addEventListener("chat", () => onChat());
  stream.addEventListener("open", () => onChat());
  stream.onerror = () => undefined;
  return { listening: () => stream.readyState === EventSource.OPEN, close: () => stream.close() };
}
