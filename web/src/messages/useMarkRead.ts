// Opening a conversation marks it read at its source, so its unread count goes down. A
// conversation is marked once per state that shows unread messages.
import { useEffect, useRef } from "react";
import { markConversationRead } from "../api/chat";
import type { TaggedConversation } from "./types";

export function useMarkRead(selected: TaggedConversation | undefined, onRead: () => void): void {
  const marked = useRef("");
  const handler = useRef(onRead);
  handler.current = onRead;
  const unread = selected?.unreadCount ?? 0;
  const state = selected ? `${selected.key}|${selected.lastMessageAt ?? ""}|${unread}` : "";
  useEffect(() => {
    if (!selected || unread <= 0 || marked.current === state) return;
    marked.current = state;
    markConversationRead({ sourceId: selected.sourceId, conversationId: selected.id })
      .then(() => handler.current())
      // The count stays as it is; the next open tries again.
      .catch(() => undefined);
    // The state text holds everything the call depends on.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [state]);
}
