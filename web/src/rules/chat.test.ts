import { describe, expect, it } from "vitest";
import type { SourceDTO } from "../api/types";
import { chatSources, mergeConversations, parseConversationKey, streamedSources, tagConversations } from "./chat";

function source(id: number, chatAvailable: boolean, chatEnabled: boolean | undefined): SourceDTO {
  return { id, name: `S${id}`, chatAvailable, chatEnabled } as SourceDTO;
}

describe("chatSources", () => {
  it("keeps the sources that offer chat unless the user switched it off", () => {
    const got = chatSources([
      source(1, true, true),
      source(2, true, false),
      source(3, false, true),
      source(4, true, undefined),
    ]);
    expect(got.map((s) => s.id)).toEqual([1, 4]);
  });
});

describe("tagConversations", () => {
  it("tags each conversation with its source and keys it by source and id", () => {
    const got = tagConversations({ id: 7, name: "Lab" }, [{ id: 3 }, { id: 0 }]);
    expect(got).toEqual([
      { id: 3, key: "7:3", sourceId: 7, sourceName: "Lab" },
      { id: 0, key: "7:0", sourceId: 7, sourceName: "Lab" },
    ]);
    expect(parseConversationKey(got[0].key)).toEqual({ sourceId: 7, conversationId: 3 });
  });
});

describe("mergeConversations", () => {
  const c = (sourceId: number, id: number, lastMessageAt?: string, updatedAt?: string) =>
    tagConversations({ id: sourceId, name: "" }, [{ id, lastMessageAt, updatedAt }])[0];

  it("merges newest first by the last message, else the update time", () => {
    const a = [c(1, 1, "2026-03-01T10:00:00Z"), c(1, 2, undefined, "2026-03-03T10:00:00Z")];
    const b = [c(2, 1, "2026-03-02T10:00:00Z", "2026-03-09T00:00:00Z"), c(2, 2)];
    const got = mergeConversations([a, b]).map((x) => x.key);
    // Same conversation id in two sources stays two entries; one without times goes last.
    expect(got).toEqual(["1:2", "2:1", "1:1", "2:2"]);
  });

  it("compares instants, not texts, across time zones", () => {
    const got = mergeConversations([
      [c(1, 1, "2026-03-01T10:00:00+08:00")],
      [c(2, 1, "2026-03-01T03:00:00Z")],
    ]).map((x) => x.key);
    expect(got).toEqual(["2:1", "1:1"]);
  });
});

describe("streamedSources", () => {
  const ten = [1, 2, 3, 4, 5, 6, 7, 8, 9, 10];
  it.each<[string, number[], number | undefined, number[]]>([
    ["no source", [], undefined, []],
    ["fewer sources than streams", [3, 1], 1, [3, 1]],
    ["four sources, none selected", [1, 2, 3, 4], undefined, [1, 2, 3, 4]],
    ["ten, none selected: the first four", ten, undefined, [1, 2, 3, 4]],
    ["ten, one of the first four selected", ten, 2, [1, 2, 3, 4]],
    ["ten, a later one selected: it and the first three", ten, 9, [1, 2, 3, 9]],
    ["a selection of no chat source counts as none", ten, 42, [1, 2, 3, 4]],
  ])("%s", (_name, ids, selected, want) => {
    expect(streamedSources(ids, selected)).toEqual(want);
  });
});
