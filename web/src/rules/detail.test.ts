import { describe, expect, it } from "vitest";
import type { CommentDTO } from "../detail/types";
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
  const c = (id: number, ...replies: CommentDTO[]): CommentDTO => ({ id, replies });
  // A chain of `depth` replies under comment 1, ids 2 on.
  const chain = (depth: number) => {
    let at = c(depth + 1);
    for (let id = depth; id >= 1; id--) at = c(id, at);
    return at;
  };
  const shown = (comments: CommentDTO[]) => commentRows(comments).map((r) => [r.comment.id, r.level, r.answers?.id]);

  it.each<[string, CommentDTO[], unknown[]]>([
    ["none", [], []],
    ["comments without replies", [c(1), c(2)], [[1, 0, undefined], [2, 0, undefined]]],
    [
      "each reply after the one it answers, before the next comment",
      [c(1, c(2, c(3)), c(4)), c(5)],
      [[1, 0, undefined], [2, 1, 1], [3, 2, 2], [4, 1, 1], [5, 0, undefined]],
    ],
    [
      "levels below REPLY_LEVELS show at that level",
      [chain(REPLY_LEVELS + 2)],
      Array.from({ length: REPLY_LEVELS + 3 }, (_, i) => [i + 1, Math.min(i, REPLY_LEVELS), i === 0 ? undefined : i]),
    ],
  ])("%s", (_name, comments, want) => {
    expect(shown(comments)).toEqual(want);
  });

  it("walks a depth that recursion would not survive", () => {
    const rows = commentRows([chain(100_000)]);
    expect(rows).toHaveLength(100_001);
    expect(rows.at(-1)).toMatchObject({ level: REPLY_LEVELS, comment: { id: 100_001 } });
  });
});
