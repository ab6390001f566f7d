// The Messages view's loads: every chat source's conversations, merged, and the selected
// conversation's messages.
import { useQuery } from "@tanstack/react-query";
import { useEffect } from "react";
import { useTranslation } from "react-i18next";
import { conversationsQuery, messagesQuery } from "../api/chat";
import { errorText } from "../api/errorText";
import type { SourceDTO } from "../api/types";
import { useShell } from "../page/ShellContext";

/** The conversations of every chat source; a source whose list fails is left out. */
export function useConversations(sources: SourceDTO[]) {
  return useQuery(conversationsQuery(sources));
}

/** The messages of the selected conversation; a failed load shows an error notice. */
export function useMessages(key: string | undefined) {
  const { t } = useTranslation("messages");
  const { notify } = useShell();
  const query = useQuery(messagesQuery(key));
  const { error, errorUpdatedAt } = query;
  useEffect(() => {
    if (error) notify.error(errorText(error, t, t("loadMessagesFailed")));
    // One notice per failed load.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [errorUpdatedAt]);
  return query;
}
