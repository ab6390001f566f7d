import { describe, expect, it } from "vitest";
import { readComments, readOutdatedMarks } from "./commentReader";

const long = "x".repeat(200);

describe("readComments", () => {
  it.each<[string, unknown, unknown]>([
    [
      "a well-formed comment with a reply",
      {
        comments: [
          {
            id: 1,
            username: "Ann",
            createdAt: "2026-01-05T08:00:00Z",
            body: "Hi",
            canDelete: true,
            parentId: null,
            replies: [{ id: 2, username: long, body: "Re", replies: [] }],
          },
        ],
      },
      [
        {
          id: 1,
          username: "Ann",
          createdAt: "2026-01-05T08:00:00Z",
          body: "Hi",
          canDelete: true,
          replies: [{ id: 2, username: long, body: "Re", replies: [] }],
        },
      ],
    ],
    [
      "members of another type are absent",
      { comments: [{ id: 3, username: 123, createdAt: 1767600000, body: { text: "hi" }, canDelete: "yes", replies: "none" }] },
      [{ id: 3, username: undefined, createdAt: undefined, body: undefined, canDelete: undefined, replies: [] }],
    ],
    [
      "a reply's odd members are absent, odd replies are left out, the parent stays",
      {
        comments: [
          {
            id: 4,
            body: "Parent",
            replies: [{ id: 5, username: ["x"], body: 5, replies: { 0: {} } }, "reply", null, { id: "6", body: "Text id" }],
          },
        ],
      },
      [
        {
          id: 4,
          body: "Parent",
          replies: [{ id: 5, username: undefined, body: undefined, replies: [] }],
        },
      ],
    ],
    [
      "entries that are not objects or lack a usable id are left out",
      {
        comments: [
          null,
          7,
          "text",
          [1],
          { body: "No id" },
          { id: -1, body: "Negative" },
          { id: 1.5, body: "Fraction" },
          { id: "8", body: "Text" },
          { id: 0, body: "Zero" },
        ],
      },
      [{ id: 0, body: "Zero", replies: [] }],
    ],
    ["a list that is not a list", { comments: { 1: { id: 1 } } }, []],
    ["no comments member", { ok: true }, []],
    ["an answer that is not an object", "comments", []],
    ["null", null, []],
    ["a list as the answer", [{ id: 1 }], []],
  ])("%s", (_name, body, want) => {
    expect(readComments(body)).toEqual(want);
  });

  it("reads replies at any depth", () => {
    const deep = { id: 1, replies: [{ id: 2, replies: [{ id: 3, username: 9, replies: [{ id: "x" }] }] }] };
    expect(readComments({ comments: [deep] })).toEqual([
      { id: 1, replies: [{ id: 2, replies: [{ id: 3, username: undefined, replies: [] }] }] },
    ]);
  });
});

describe("readOutdatedMarks", () => {
  it.each<[unknown, number | undefined]>([
    [{ outdatedMarks: 3 }, 3],
    [{ outdatedMarks: 0 }, 0],
    [{ outdatedMarks: "3" }, undefined],
    [{ outdatedMarks: -1 }, undefined],
    [{ outdatedMarks: 2.5 }, undefined],
    [{ outdatedMarks: { count: 3 } }, undefined],
    [{}, undefined],
    [[3], undefined],
    [7, undefined],
  ])("%j reads %s", (body, want) => {
    expect(readOutdatedMarks(body)).toBe(want);
  });
});
