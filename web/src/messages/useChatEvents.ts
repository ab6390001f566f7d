// One event stream per chat source while the Messages view is open. Each "chat" event calls
// onChat; stream errors are left to the browser, which reconnects by itself.
import { useEffect, useRef } from "react";
import { chatEventsURL } from "../api/chat";

export function useChatEvents(sourceIds: number[], reopenKey: string, onChat: () => void): void {
  const handler = useRef(onChat);
  handler.current = onChat;
  const ids = sourceIds.join(",");
  useEffect(() => {
    if (typeof EventSource === "undefined" || ids === "") return;
    const streams = ids.split(",").map((id) => {
      const es = new EventSource(chatEventsURL(Number(id)), { withCredentials: true });
      es.addEventListener("chat", () => handler.current());
      es.onerror = () => undefined;
      return es;
    });
    return () => streams.forEach((es) => es.close());
  }, [ids, reopenKey]);
}
