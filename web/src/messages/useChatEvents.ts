// One event stream per chat source while the Messages view is open; each "chat" event, and each
// opening of a stream, calls onChat (openChatEvents).
import { useEffect, useRef } from "react";
import { openChatEvents } from "../api/chat";

export function useChatEvents(sourceIds: number[], reopenKey: string, onChat: () => void): void {
  const handler = useRef(onChat);
  handler.current = onChat;
  const ids = sourceIds.join(",");
  useEffect(() => {
    if (typeof EventSource === "undefined" || ids === "") return;
    const closings = ids.split(",").map((id) => openChatEvents(Number(id), () => handler.current()));
    return () => closings.forEach((close) => close());
  }, [ids, reopenKey]);
}
