import type { TFunction } from "i18next";
import type { ChatConversationDTO } from "./types";

/** A conversation's heading: the peer's name, else its topic, else its number. */
export function conversationName(c: ChatConversationDTO, t: TFunction): string {
  return c.peer?.displayName?.trim() || c.topic?.trim() || t("messages:conversation", { id: c.id });
}
