// The chat records relayed from a source server, as the page reads them (api/chatReader.ts).

export interface ChatPeerDTO {
  displayName?: string;
  avatarUrl?: string;
}

export interface ChatConversationDTO {
  id: number;
  peer?: ChatPeerDTO;
  topic?: string;
  origin?: string;
  appName?: string;
  lastMessageBody?: string;
  lastMessageAt?: string;
  updatedAt?: string;
  unreadCount?: number;
}

export interface ChatMessageDTO {
  id: number;
  isMine?: boolean;
  senderName?: string;
  senderAvatarUrl?: string;
  createdAt?: string;
  body?: string;
}

/** A conversation with the source it was loaded from. */
export interface TaggedConversation extends ChatConversationDTO {
  key: string;
  sourceId: number;
  sourceName: string;
}
