import { describe, expect, it } from "vitest";
import type { CommentDTO } from "../detail/types";
import { REPLY_LEVELS } from "../rules/detail";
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

  // One comment whose replies nest `depth` levels, each the only reply of the one above, as the
  // page gets it: JSON text, parsed.
  const nestedText = (depth: number) =>
    '{"comments":[' +
    Array.from({ length: depth + 1 }, (_, i) => `{"id":${i + 1},"body":"Level ${i}","replies":[`).join("") +
    "]}".repeat(depth + 1) +
    ',{"id":0,"body":"Beside"}]}';
  const nested = (depth: number) => JSON.parse(nestedText(depth));
  // The comments read, in reading order, each with its level (a walk of its own, not recursion).
  const levels = (comments: CommentDTO[]) => {
    const out: [number, number][] = [];
    const stack: (readonly [CommentDTO, number])[] = comments.map((c) => [c, 0] as const).reverse();
    for (let top = stack.pop(); top; top = stack.pop()) {
      out.push([top[0].id, top[1]]);
      stack.push(...top[0].replies.map((r) => [r, top[1] + 1] as const).reverse());
    }
    return out;
  };
  // The deepest nesting whose text the relay's 1 MiB holds.
  const deepest = Math.floor((1048576 - 64) / `{"id":99999,"body":"Level 99999","replies":[]}`.length);

  it.each([0, 1, REPLY_LEVELS - 1, REPLY_LEVELS, REPLY_LEVELS + 1, 300, 600, 800, 5000, deepest])(
    "replies nested %i levels are all read, at most REPLY_LEVELS deep, in order, beside the other comments",
    (depth) => {
      const read = readComments(nested(depth));
      const want = Array.from({ length: depth + 1 }, (_, i) => [i + 1, Math.min(i, REPLY_LEVELS)]);
      expect(levels(read)).toEqual([...want, [0, 0]]);
      expect(read[1]).toEqual({ id: 0, body: "Beside", replies: [] });
    },
  );

  it("the deepest nesting of the table fills the relay's 1 MiB", () => {
    expect(nestedText(deepest).length).toBeGreaterThan(1000000);
    expect(nestedText(deepest).length).toBeLessThanOrEqual(1048576);
  });

  it("replies below the last level follow the one they answer, before its next sibling", () => {
    // X on the last level answered by A and by B (itself answered by C); Y beside X.
    const x = { id: 100, replies: [{ id: 101 }, { id: 102, replies: [{ id: 103 }] }] };
    let above: { id: number; replies: unknown[] } = { id: REPLY_LEVELS, replies: [x, { id: 104 }] };
    for (let id = REPLY_LEVELS - 1; id >= 1; id--) above = { id, replies: [above] };
    const chain = Array.from({ length: REPLY_LEVELS }, (_, i) => [i + 1, i]);
    const last = REPLY_LEVELS;
    expect(levels(readComments({ comments: [above] }))).toEqual([
      ...chain,
      [100, last],
      [101, last],
      [102, last],
      [103, last],
      [104, last],
    ]);
  });

  it.each<[string, unknown[], [number, number][]]>([
    ["a comment repeated: the first stays", [{ id: 1, body: "First" }, { id: 2 }, { id: 1, body: "Second" }], [[1, 0], [2, 0]]],
    [
      "a reply with a comment's id, and a comment with a reply's id, are left out",
      [{ id: 1, replies: [{ id: 1 }, { id: 2 }] }, { id: 2 }, { id: 3 }],
      [[1, 0], [2, 1], [3, 0]],
    ],
    [
      "a left-out comment's replies are left out with it",
      [{ id: 1 }, { id: 1, replies: [{ id: 5 }] }, { id: 5 }],
      [[1, 0], [5, 0]],
    ],
    [
      "replies repeated under two comments stay under the first",
      [{ id: 1, replies: [{ id: 3 }] }, { id: 2, replies: [{ id: 3 }, { id: 4 }] }],
      [[1, 0], [3, 1], [2, 0], [4, 1]],
    ],
    [
      "an entry without a usable id does not take the id it has",
      [{ id: "1" }, { id: 1.5 }, { id: 1 }],
      [[1, 0]],
    ],
  ])("repeated ids: %s", (_name, comments, want) => {
    expect(levels(readComments({ comments }))).toEqual(want);
  });

  it("keeps the first of two comments with one id as it is", () => {
    expect(readComments({ comments: [{ id: 1, body: "First", replies: [{ id: 2 }] }, { id: 1, body: "Second" }] })).toEqual([
      { id: 1, body: "First", replies: [{ id: 2, replies: [] }] },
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
