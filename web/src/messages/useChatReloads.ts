// The reloads that chat events ask for: the conversations and the selected conversation's
// messages, each list coalesced (coalesce.ts), so that a burst of events loads each list at most
// twice more and a steady stream of them never holds a change back.
import { useRef, useState } from "react";
import { coalesce } from "./coalesce";

interface Loads {
  /** Loads the conversations again, joining a load under way. */
  conversations(): Promise<unknown>;
  /** Loads the selected conversation's messages again, joining a load under way; none without one. */
  messages(): Promise<unknown>;
}

/** What a chat event calls; the loads are the latest given. */
export function useChatReloads(loads: Loads): () => void {
  const latest = useRef(loads);
  latest.current = loads;
  const [reload] = useState(() => {
    const conversations = coalesce(() => latest.current.conversations());
    const messages = coalesce(() => latest.current.messages());
    return () => {
      conversations();
      messages();
    };
  });
  return reload;
}
