import { describe, expect, it } from "vitest";
import { readComments } from "../api/commentReader";
import type { InstalledApplicationDTO, ScreenshotDTO, SourceAppDTO, VersionDTO } from "../api/types";
import {
  commentRows,
  installReadiness,
  orderScreenshots,
  outdatedFormVersion,
  REPLY_LEVELS,
  versionAction,
} from "./detail";

function version(over: Partial<VersionDTO> = {}): VersionDTO {
  return { version: "2.0", downloadUrl: "https://f.example/a.qvb", sha256: "C0ffee".repeat(10) + "beef", size: 10, ...over };
}

function app(over: Partial<SourceAppDTO> = {}): SourceAppDTO {
  return {
    id: 1,
    sourceId: 1,
    sourceName: "S",
    externalId: 1,
    packageId: "com.example.notes",
    name: "Notes",
    slug: "notes",
    summary: "",
    installProtected: false,
    commentsEnabled: true,
    updatedAt: "",
    latestVersion: version(),
    ...over,
  };
}

function inst(appid: string, v = "1.0"): InstalledApplicationDTO {
  return { appid, title: appid, version: v, autoUpdateEnabled: false };
}

describe("installReadiness", () => {
  it.each([
    ["everything present", version(), "ready", []],
    ["no size", version({ size: 0 }), "caution", ["size"]],
    // The service refuses a version without a valid SHA-256.
    ["no checksum", version({ sha256: "" }), "blocked", ["sha256"]],
    ["a checksum that is not 64 hex digits", version({ sha256: "ab12" }), "blocked", ["sha256"]],
    ["a checksum with blanks around it", version({ sha256: ` ${"a".repeat(64)}` }), "blocked", ["sha256"]],
    ["no checksum and no size", version({ sha256: " ", size: 0 }), "blocked", ["sha256"]],
    ["no download URL", version({ downloadUrl: "" }), "blocked", ["download"]],
    // ... nor one that is not http(s) with a host, whatever its size and checksum.
    ["an ftp download URL", version({ downloadUrl: "ftp://f.example/a.qvb" }), "blocked", ["url"]],
    ["a download URL without a host", version({ downloadUrl: "https:///a.qvb", size: 0 }), "blocked", ["url"]],
    // The page asks for the version by its text, which the service trims and then finds nothing.
    ["a version text with blanks around it", version({ version: " 2.0 " }), "blocked", ["version"]],
    ["no version at all", undefined, "blocked", ["download", "sha256"]],
  ])("%s", (_name, v, level, missing) => {
    expect(installReadiness(app({ latestVersion: v }))).toEqual({ level, missing });
  });

  it("of a listed version asked for by its text", () => {
    const a = app({ versions: [version({ version: "1.0", size: 0 }), version()] });
    expect(installReadiness(a, "1.0")).toEqual({ level: "caution", missing: ["size"] });
    expect(installReadiness(a, "1.1")).toEqual({ level: "blocked", missing: ["version"] });
  });
});

describe("orderScreenshots", () => {
  const shots: ScreenshotDTO[] = [
    { id: 4, imageUrl: "/s/4", deviceType: "DESKTOP", sortOrder: 2 },
    { id: 3, imageUrl: "/s/3", deviceType: "MOBILE", sortOrder: 1 },
    { id: 2, imageUrl: "/s/2", deviceType: "DESKTOP", sortOrder: 1 },
    { id: 1, imageUrl: "/s/1", deviceType: "DESKTOP", sortOrder: 1 },
    { id: 5, imageUrl: "javascript:alert(1)", deviceType: "DESKTOP", sortOrder: 0 },
    { id: 6, imageUrl: "https://img.example/6.png", deviceType: "mobile", sortOrder: 0 },
  ];
  it.each([
    ["desktop first, then sort order, then id", false, [1, 2, 4, 6, 3]],
    ["mobile first, the type without regard to case", true, [6, 3, 1, 2, 4]],
  ])("%s", (_name, mobile, ids) => {
    expect(orderScreenshots(shots, mobile).map((s) => s.id)).toEqual(ids);
  });

  it("leaves the given list alone", () => {
    const copy = shots.map((s) => s.id);
    orderScreenshots(shots, true);
    expect(shots.map((s) => s.id)).toEqual(copy);
  });
});

describe("listed versions and the outdated form", () => {
  it.each([
    ["1.0", undefined, "install"],
    ["1.0", "", "install"],
    ["1.0", "2.0", "rollback"],
    ["1.10", "1.9", "update"],
    ["2.0", "2.0.0", "reinstall"],
  ])("versionAction(%s, installed %s)", (v, installed, want) => {
    expect(versionAction(v, installed)).toBe(want);
  });

  it.each([
    ["installed version", inst("notes", "1.5"), "1.5"],
    ["else the latest", undefined, "2.0"],
  ])("outdated form prefill: %s", (_name, i, want) => {
    expect(outdatedFormVersion(app(), i)).toBe(want);
  });
});

describe("commentRows", () => {
  // What the page holds: the relay's answer as the source sends it, read by the comments' reader.
  interface Sent {
    id: number;
    username?: string;
    replies?: Sent[];
  }
  const c = (id: number, ...replies: Sent[]): Sent => ({ id, username: `User ${id}`, replies });
  // A chain of `depth` replies under comment 1, ids 2 on.
  const chain = (depth: number) => {
    let at = c(depth + 1);
    for (let id = depth; id >= 1; id--) at = c(id, at);
    return at;
  };
  const held = (comments: Sent[]) => readComments(JSON.parse(JSON.stringify({ comments })));
  // Each row as [id, level, id of the one it answers, the name of its author].
  const shown = (comments: Sent[]) =>
    commentRows(held(comments)).map((r) => [r.comment.id, r.level, r.answers?.id, r.answers?.username]);

  it.each<[string, Sent[], unknown[]]>([
    ["none", [], []],
    ["comments without replies", [c(1), c(2)], [[1, 0, undefined, undefined], [2, 0, undefined, undefined]]],
    [
      "each reply after the one it answers, before the next comment",
      [c(1, c(2, c(3)), c(4)), c(5)],
      [[1, 0, undefined, undefined], [2, 1, 1, "User 1"], [3, 2, 2, "User 2"], [4, 1, 1, "User 1"], [5, 0, undefined, undefined]],
    ],
    [
      "replies below the last level show on it, each answering its own parent",
      [chain(REPLY_LEVELS + 3)],
      Array.from({ length: REPLY_LEVELS + 4 }, (_, i) =>
        i === 0 ? [1, 0, undefined, undefined] : [i + 1, Math.min(i, REPLY_LEVELS), i, `User ${i}`],
      ),
    ],
    [
      // 7 on the last level, answered by 8 and by 9 (itself answered by 10); 11 beside 7.
      "deep replies with siblings answer their own parents, in reading order",
      [c(1, c(2, c(3, c(4, c(5, c(6, c(7, c(8), c(9, c(10))), c(11)))))))],
      [
        [1, 0, undefined, undefined],
        ...[2, 3, 4, 5, 6, 7].map((id) => [id, id - 1, id - 1, `User ${id - 1}`]),
        [8, REPLY_LEVELS, 7, "User 7"],
        [9, REPLY_LEVELS, 7, "User 7"],
        [10, REPLY_LEVELS, 9, "User 9"],
        [11, REPLY_LEVELS, 6, "User 6"],
      ],
    ],
  ])("%s", (_name, comments, want) => {
    expect(shown(comments)).toEqual(want);
  });

  it("shows 5,000 nested replies six levels deep, each answering the one above it", () => {
    // As JSON text: a nesting this deep is more than JSON.stringify can write.
    const depth = 5000;
    const text =
      '{"comments":[' +
      Array.from({ length: depth + 1 }, (_, i) => `{"id":${i + 1},"username":"User ${i + 1}","replies":[`).join("") +
      "]}".repeat(depth + 1) +
      "]}";
    const rows = commentRows(readComments(JSON.parse(text)));
    expect(rows).toHaveLength(5001);
    expect(Math.max(...rows.map((r) => r.level))).toBe(REPLY_LEVELS);
    expect(rows.every((r, i) => (i === 0 ? r.answers === undefined : r.answers?.id === i))).toBe(true);
  });
});
