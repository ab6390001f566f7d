// The readers of the chat answers that the source server relays: the conversation made for an
// app, the conversations and a conversation's messages (read.ts says how an odd member is read).
import * as v from "valibot";
import type { ChatConversationDTO, ChatMessageDTO } from "../messages/types";
import { answer, count, flag, id, listOf, orAbsent, text } from "./read";

const conversation: v.GenericSchema<unknown, ChatConversationDTO> = v.object({
  id,
  peer: orAbsent(v.object({ displayName: text, avatarUrl: text })),
  topic: text,
  origin: text,
  appName: text,
  lastMessageBody: text,
  lastMessageAt: text,
  updatedAt: text,
  unreadCount: count,
});

const message: v.GenericSchema<unknown, ChatMessageDTO> = v.object({
  id,
  isMine: flag,
  senderName: text,
  senderAvatarUrl: text,
  createdAt: text,
  body: text,
});

const startAnswer = answer({ conversation: orAbsent(v.object({ id })) });
const conversationsAnswer = answer({ conversations: listOf(conversation) });
const messagesAnswer = answer({ messages: listOf(message) });

/** The answer of POST apps/{id}/chat: the id of the app's conversation, when it gives one. */
export const readStartedConversation = (body: unknown): number | undefined => startAnswer(body).conversation?.id;

/** The answer of GET chat/conversations: one source's conversations. */
export const readConversations = (body: unknown): ChatConversationDTO[] => conversationsAnswer(body).conversations;

/** The answer of GET chat/conversations/{id}/messages: the conversation's messages. */
export const readMessages = (body: unknown): ChatMessageDTO[] => messagesAnswer(body).messages;
