// The Messages view's rules: which sources chat, how conversations are keyed and merged, and
// which sources' event streams are held open.
import type { SourceDTO } from "../api/types";
import type { ChatConversationDTO, TaggedConversation } from "../messages/types";

/** Sources that offer chat and where the user has not switched it off. */
export function chatSources(sources: readonly SourceDTO[]): SourceDTO[] {
  return sources.filter((s) => s.chatAvailable && s.chatEnabled !== false);
}

/** Conversation ids are only unique within their source. */
export function conversationKey(sourceId: number, conversationId: number): string {
  return `${sourceId}:${conversationId}`;
}

export function parseConversationKey(
  key: string,
): { sourceId: number; conversationId: number } | undefined {
  const m = /^(\d+):(\d+)$/.exec(key);
  return m ? { sourceId: Number(m[1]), conversationId: Number(m[2]) } : undefined;
}

export function tagConversations(
  source: Pick<SourceDTO, "id" | "name">,
  list: readonly ChatConversationDTO[],
): TaggedConversation[] {
  return list.map((c) => ({ ...c, key: conversationKey(source.id, c.id), sourceId: source.id, sourceName: source.name }));
}

/** The time a conversation sorts by: its last message, else its last update; 0 without either. */
export function conversationTime(c: ChatConversationDTO): number {
  const t = Date.parse(c.lastMessageAt || c.updatedAt || "");
  return Number.isNaN(t) ? 0 : t;
}

/** All sources' conversations in one list, newest first; equal times keep the sources' order. */
export function mergeConversations(lists: readonly TaggedConversation[][]): TaggedConversation[] {
  return lists.flat().sort((a, b) => conversationTime(b) - conversationTime(a));
}

/** The most event streams the Messages view holds open: the browser keeps six connections to the service. */
export const MAX_CHAT_STREAMS = 4;

/**
 * The sources whose event streams the Messages view holds open, in the sources' order: the
 * selected conversation's source always, and the first others up to `max` in all.
 */
export function streamedSources(sourceIds: readonly number[], selectedSourceId: number | undefined, max = MAX_CHAT_STREAMS): number[] {
  const others = sourceIds.filter((id) => id !== selectedSourceId);
  const kept = new Set(others.slice(0, others.length < sourceIds.length ? max - 1 : max));
  return sourceIds.filter((id) => id === selectedSourceId || kept.has(id));
}
