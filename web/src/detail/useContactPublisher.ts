import { useQueryClient } from "@tanstack/react-query";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { startAppChat } from "../api/chat";
import { errorText } from "../api/errorText";
import { useSources } from "../api/useSources";
import { useAuth } from "../api/useAuth";
import { chatSources } from "../rules/chat";
import type { SourceAppDTO } from "../api/types";
import { requestConversation } from "../messages/selection";
import { useShell } from "../page/ShellContext";

/**
 * Contact publisher: opens a conversation about the app and shows it in the Messages view. It is
 * offered when the app's source offers chat, and can be used where the service relays chat.
 */
export type ContactPublisher = ReturnType<typeof useContactPublisher>;

export function useContactPublisher(app: SourceAppDTO) {
  const { t } = useTranslation("detail");
  const shell = useShell();
  const client = useQueryClient();
  const { nimbroClient } = useAuth();
  const [busy, setBusy] = useState(false);
  const { sources } = useSources();
  const source = sources.find((s) => s.id === app.sourceId);
  const offered = !!source && chatSources([source]).length > 0;
  const usable = offered && nimbroClient;

  const contact = async () => {
    if (!usable) return;
    setBusy(true);
    try {
      const id = await startAppChat(client, app);
      if (id === undefined) throw new Error(t("contact.failed"));
      requestConversation(app.sourceId, id);
      shell.navigate("messages");
    } catch (err) {
      shell.notify.error(errorText(err, t, t("contact.failed")));
    } finally {
      setBusy(false);
    }
  };

  return { contact, busy, offered, usable };
}
