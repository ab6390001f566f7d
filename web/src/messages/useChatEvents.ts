// The chat event streams while the Messages view is open. The browser keeps six connections to
// the service, so the view holds at most MAX_CHAT_STREAMS streams (rules/chat.ts), the selected
// conversation's source always among them, and leaves the other connections to its loads and
// sends. A stream stays open for as long as its source stays among them: nothing else opens it
// again, so the loads that openings ask for follow a change of the streamed sources or the
// browser's reconnections, never the page's own answers. Each "chat" event and each opening calls
// onChat (openChatEvents). While some chat source has no open stream (more sources than streams,
// a stream connecting again or refused by the service), onChat also runs every CHAT_POLL_MS, so
// that every source's changes reach the page.
import { useEffect, useRef } from "react";
import { type ChatEvents, openChatEvents } from "../api/chat";
import { streamedSources } from "../rules/chat";

export const CHAT_POLL_MS = 10_000;

export function useChatEvents(sourceIds: number[], selectedSourceId: number | undefined, onChat: () => void): void {
  const handler = useRef(onChat);
  handler.current = onChat;
  const sources = useRef(sourceIds);
  sources.current = sourceIds;
  const streams = useRef(new Map<number, ChatEvents>());
  const wanted = streamedSources(sourceIds, selectedSourceId).join(",");

  useEffect(() => {
    const open = streams.current;
    return () => {
      open.forEach((s) => s.close());
      open.clear();
    };
  }, []);

  // Closes the streams of sources that left the streamed ones and opens those of sources that
  // joined them; the others stay as they are.
  useEffect(() => {
    if (typeof EventSource === "undefined") return;
    const open = streams.current;
    const want = new Set(wanted === "" ? [] : wanted.split(",").map(Number));
    for (const [id, s] of open) {
      if (want.has(id)) continue;
      s.close();
      open.delete(id);
    }
    for (const id of want) if (!open.has(id)) open.set(id, openChatEvents(id, () => handler.current()));
  }, [wanted]);

  useEffect(() => {
    const timer = setInterval(() => {
      if (sources.current.some((id) => !streams.current.get(id)?.listening())) handler.current();
    }, CHAT_POLL_MS);
    return () => clearInterval(timer);
  }, []);
}
