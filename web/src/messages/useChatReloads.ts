// The reloads that chat events ask for: the conversations and the selected conversation's
// messages, each list coalesced (coalesce.ts), so that a burst of events loads each list at most
// twice more, a steady stream of them never holds a change back, and a load under way that began
// before an event (whoever began it) is followed by one that begins after it.
import { type QueryKey, useQueryClient } from "@tanstack/react-query";
import { useRef, useState } from "react";
import { loadUnderWay } from "../api/chat";
import { coalesce } from "./coalesce";

interface List {
  key: QueryKey;
  /** The query's own reload; called with cancelRefetch false, so that it joins a load under way. */
  refetch(options: { cancelRefetch: boolean }): Promise<unknown>;
}

interface Lists {
  conversations: List;
  /** The selected conversation's messages; none without a selection. */
  messages: List | undefined;
}

/** What a chat event calls; the lists are the latest given. */
export function useChatReloads(lists: Lists): () => void {
  const client = useQueryClient();
  const latest = useRef(lists);
  latest.current = lists;
  const [reload] = useState(() => {
    const of = (pick: (l: Lists) => List | undefined) =>
      coalesce({
        start: async () => pick(latest.current)?.refetch({ cancelRefetch: false }),
        underWay: () => {
          const list = pick(latest.current);
          return list && loadUnderWay(client, list.key);
        },
      });
    const conversations = of((l) => l.conversations);
    const messages = of((l) => l.messages);
    return () => {
      conversations();
      messages();
    };
  });
  return reload;
}
