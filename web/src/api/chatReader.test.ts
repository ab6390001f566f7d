import { describe, expect, it } from "vitest";
import { readConversations, readMessages, readStartedConversation } from "./chatReader";

const long = "n".repeat(200);

const wellFormed = {
  id: 1,
  peer: { displayName: long, avatarUrl: "https://example.com/a.png" },
  topic: "Billing",
  origin: "app",
  appName: "Notes",
  lastMessageBody: "Hello",
  lastMessageAt: "2026-01-05T08:00:00Z",
  updatedAt: "2026-01-05T08:00:00Z",
  unreadCount: 2,
};

describe("readConversations", () => {
  it.each<[string, unknown, unknown]>([
    [
      "a well-formed conversation, without the members the page does not read",
      { conversations: [{ ...wellFormed, peer: { ...wellFormed.peer, id: 9 }, sourceId: 3 }] },
      [wellFormed],
    ],
    [
      "a peer's name of another type",
      { conversations: [{ id: 2, peer: { displayName: 7, avatarUrl: {} }, topic: "Topic" }] },
      [{ id: 2, peer: { displayName: undefined, avatarUrl: undefined }, topic: "Topic" }],
    ],
    [
      "a topic of another type without a peer name",
      { conversations: [{ id: 3, topic: 42 }] },
      [{ id: 3, topic: undefined }],
    ],
    [
      "a peer that is not an object, and other members of other types",
      {
        conversations: [
          {
            id: 4,
            peer: "publisher",
            origin: 1,
            appName: ["Notes"],
            lastMessageBody: { text: "hi" },
            lastMessageAt: 1767600000,
            updatedAt: true,
            unreadCount: "3",
          },
        ],
      },
      [
        {
          id: 4,
          peer: undefined,
          origin: undefined,
          appName: undefined,
          lastMessageBody: undefined,
          lastMessageAt: undefined,
          updatedAt: undefined,
          unreadCount: undefined,
        },
      ],
    ],
    [
      "unread counts that are no count",
      { conversations: [{ id: 5, unreadCount: -2 }, { id: 6, unreadCount: 1.5 }, { id: 7, unreadCount: null }] },
      [
        { id: 5, unreadCount: undefined },
        { id: 6, unreadCount: undefined },
        { id: 7, unreadCount: undefined },
      ],
    ],
    [
      "entries that are not objects or lack a usable id are left out",
      { conversations: [null, "x", 3, { peer: { displayName: "No id" } }, { id: "8" }, { id: 2 ** 53 }, { id: 9 }] },
      [{ id: 9 }],
    ],
    ["a list that is not a list", { conversations: "none" }, []],
    ["an answer that is not an object", 42, []],
  ])("%s", (_name, body, want) => {
    expect(readConversations(body)).toEqual(want);
  });
});

describe("readMessages", () => {
  it.each<[string, unknown, unknown]>([
    [
      "a well-formed message",
      {
        messages: [
          {
            id: 1,
            conversationId: 3,
            isMine: true,
            senderName: "Me",
            senderAvatarUrl: "",
            createdAt: "2026-01-05T08:00:00Z",
            body: "Hello",
          },
        ],
      },
      [{ id: 1, isMine: true, senderName: "Me", senderAvatarUrl: "", createdAt: "2026-01-05T08:00:00Z", body: "Hello" }],
    ],
    [
      "members of another type are absent",
      { messages: [{ id: 2, isMine: "true", senderName: 9, senderAvatarUrl: [], createdAt: {}, body: { text: "hi" } }] },
      [{ id: 2, isMine: undefined, senderName: undefined, senderAvatarUrl: undefined, createdAt: undefined, body: undefined }],
    ],
    [
      "entries that are not objects or lack a usable id are left out",
      { messages: [{ body: "No id" }, 5, null, { id: "3" }, { id: 4, body: "Kept" }] },
      [{ id: 4, body: "Kept" }],
    ],
    ["a list that is not a list", { messages: { 0: { id: 1 } } }, []],
    ["no messages member", {}, []],
  ])("%s", (_name, body, want) => {
    expect(readMessages(body)).toEqual(want);
  });
});

describe("readStartedConversation", () => {
  it.each<[unknown, number | undefined]>([
    [{ conversation: { id: 12, topic: "Notes" } }, 12],
    [{ conversation: { id: "12" } }, undefined],
    [{ conversation: { id: -1 } }, undefined],
    [{ conversation: 12 }, undefined],
    [{ conversation: null }, undefined],
    [{}, undefined],
    ["conversation", undefined],
  ])("%j reads %s", (body, want) => {
    expect(readStartedConversation(body)).toBe(want);
  });
});

describe("repeated ids", () => {
  // Each list in turn: the ids read, the first of each id staying as it is.
  it.each<[string, unknown[], { id: number; body?: string }[]]>([
    ["the second of two with one id", [{ id: 1, body: "First" }, { id: 1, body: "Second" }], [{ id: 1, body: "First" }]],
    [
      "a repeat after others, and a repeat of the repeat",
      [{ id: 1, body: "a" }, { id: 2, body: "b" }, { id: 1, body: "c" }, { id: 3, body: "d" }, { id: 1, body: "e" }],
      [
        { id: 1, body: "a" },
        { id: 2, body: "b" },
        { id: 3, body: "d" },
      ],
    ],
    ["an unreadable entry takes no id", [{ id: "1", body: "Text id" }, { id: 1, body: "Kept" }], [{ id: 1, body: "Kept" }]],
    ["a first entry with odd members stays", [{ id: 1, body: 5 }, { id: 1, body: "Later" }], [{ id: 1, body: undefined }]],
  ])("%s", (_name, entries, want) => {
    expect(readMessages({ messages: entries })).toEqual(want);
    const asConversations = entries.map((e) =>
      e && typeof e === "object" ? { ...e, body: undefined, topic: (e as { body?: unknown }).body } : e,
    );
    expect(readConversations({ conversations: asConversations })).toEqual(want.map(({ id, body }) => ({ id, topic: body })));
  });
});
