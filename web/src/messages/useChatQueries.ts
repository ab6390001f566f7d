// The Messages view's loads: every chat source's conversations, merged, and the selected
// conversation's messages.
import { useQuery } from "@tanstack/react-query";
import { useEffect } from "react";
import { useTranslation } from "react-i18next";
import { api } from "../api/client";
import { errorText } from "../api/errorText";
import type { SourceDTO } from "../api/types";
import { mergeConversations, parseConversationKey, tagConversations } from "../rules/chat";
import { useShell } from "../shell/ShellContext";
import type { ChatMessageDTO } from "./types";

export function conversationPath(conversationId: number, action = ""): string {
  return `/chat/conversations/${conversationId}${action}`;
}

/** The conversations of every chat source; a source whose list fails is left out. */
export function useConversations(sources: SourceDTO[]) {
  return useQuery({
    queryKey: ["chat", "conversations", sources.map((s) => `${s.id}:${s.name}`)],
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
    placeholderData: (previous) => previous,
  });
}

/** The messages of the selected conversation; a failed load shows an error notice. */
export function useMessages(key: string | undefined) {
  const { t } = useTranslation("messages");
  const { notify } = useShell();
  const target = key ? parseConversationKey(key) : undefined;
  const query = useQuery({
    queryKey: ["chat", "messages", key],
    enabled: !!target,
    queryFn: async () => {
      const answer = await api.get<{ messages?: unknown }>(
        conversationPath(target!.conversationId, "/messages"),
        { sourceId: target!.sourceId },
      );
      return Array.isArray(answer.messages) ? (answer.messages as ChatMessageDTO[]) : [];
    },
  });
  const { error, errorUpdatedAt } = query;
  useEffect(() => {
    if (error) notify.error(errorText(error, t, t("loadMessagesFailed")));
    // One notice per failed load.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [errorUpdatedAt]);
  return query;
}
