// Chat with publishers, relayed to the sources: every chat source's conversations, a
// conversation's messages, sending, clearing, and the event stream's address. Nothing here marks a
// conversation read: the unread counts are the source's, shown as it sends them.
import { keepPreviousData, type QueryClient, queryOptions } from "@tanstack/react-query";
import type { ChatMessageDTO } from "../messages/types";
import { mergeConversations, parseConversationKey, tagConversations } from "../rules/chat";
import { callApp } from "./catalogueApp";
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

/** The conversations of every chat source, newest first; a source whose list fails is left out. */
export function conversationsQuery(sources: SourceDTO[]) {
  return queryOptions({
    queryKey: chatKeys.conversations(sources),
    queryFn: async () => {
      const lists = await Promise.all(
        sources.map((s) =>
          api
            .get<{ conversations?: unknown }>("/chat/conversations", { sourceId: s.id })
            .then((answer) => tagConversations(s, answer.conversations))
            .catch(() => []),
        ),
      );
      return mergeConversations(lists);
    },
    placeholderData: keepPreviousData,
  });
}

/** The messages of one conversation, by its key (source id and conversation id). */
export function messagesQuery(key: string | undefined) {
  const target = key ? parseConversationKey(key) : undefined;
  return queryOptions({
    queryKey: chatKeys.messages(key),
    enabled: !!target,
    queryFn: async () => {
      const answer = await api.get<{ messages?: unknown }>(conversationPath(target!.conversationId, "/messages"), {
        sourceId: target!.sourceId,
      });
      return Array.isArray(answer.messages) ? (answer.messages as ChatMessageDTO[]) : [];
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
  const answer = await callApp(client, app, (a) =>
    api.post<{ conversation?: { id?: number } }>(`/apps/${a.id}/chat`, {}),
  );
  const id = answer.conversation?.id;
  return typeof id === "number" ? id : undefined;
}

/** The address of one source's chat event stream. */
export const chatEventsURL = (sourceId: number) => apiPath("/chat/events", { sourceId });
