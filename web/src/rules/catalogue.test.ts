import type { Language } from "../i18n/language";
import { describe, expect, it } from "vitest";
import type { InstalledApplicationDTO, SourceAppDTO, SourceCategoryDTO, SourceDTO } from "../api/types";
import {
  buildCategories,
  catalogueEntries,
  countUpdates,
  effectiveCategory,
  installLabel,
  installedIndex,
  matchInstalled,
  matchesQuery,
  normalizeTokens,
  pageSizeChoices,
  pageSlice,
  parseQuery,
  parseToken,
  pendingKeyword,
  sortEntries,
  type SortKey,
} from "./catalogue";

const full = { downloadUrl: "https://dl.example/a.qvb", sha256: "ab".repeat(32), size: 1024 };

function app(id: number, over: Partial<SourceAppDTO> = {}): SourceAppDTO {
  return {
    id,
    sourceId: 1,
    sourceName: "Alpha",
    externalId: id,
    packageId: `pkg${id}`,
    name: `App ${id}`,
    slug: `app-${id}`,
    summary: "",
    installProtected: false,
    commentsEnabled: true,
    updatedAt: "2026-01-01T00:00:00Z",
    latestVersion: { version: "1.0", ...full },
    ...over,
  };
}

const inst = (appid: string, version: string): InstalledApplicationDTO => ({
  appid,
  title: appid,
  version,
  autoUpdateEnabled: false,
});

describe("search tokens", () => {
  it.each<[string, ReturnType<typeof parseToken>]>([
    ["source:Alpha", { kind: "source", negated: false, value: "Alpha" }],
    ["-source: Beta Two ", { kind: "source", negated: true, value: "Beta Two" }],
    ["STATUS:Updates", { kind: "status", negated: false, value: "updates" }],
    ["-status:incomplete", { kind: "status", negated: true, value: "incomplete" }],
    ["status:bogus", { kind: "keyword", text: "status:bogus" }],
    ["source:", { kind: "keyword", text: "source:" }],
    ["com.example:tool", { kind: "keyword", text: "com.example:tool" }],
    ["  photo editor ", { kind: "keyword", text: "photo editor" }],
    ["   ", undefined],
  ])("%j", (raw, want) => {
    expect(parseToken(raw)).toEqual(want);
  });

  it("normalises to canonical forms, dropping blanks and repeats regardless of case", () => {
    expect(normalizeTokens(["Status:UPDATES", "status:updates", " ", "Foo", "foo", "-source: A "])).toEqual([
      "status:updates",
      "Foo",
      "-source:A",
    ]);
  });

  it.each<[string, string | undefined]>([
    ["edit", "edit"],
    ["status", "status"],
    ["status:", undefined],
    ["status:upd", undefined],
    ["-source:Al", undefined],
    ["-", undefined],
    ["  ", undefined],
  ])("the text being typed %j counts as keyword %j", (search, want) => {
    expect(pendingKeyword(search)).toBe(want);
  });
});

describe("filtering", () => {
  const catalogue = [
    app(1, {
      name: "Photo Tool",
      nameI18n: { "zh-CN": "照片工具" },
      summaryI18n: { en: "Edits pictures", "zh-CN": "编辑图片" },
    }),
    app(2, { packageId: "com.example.notes", latestVersion: { version: "2.0", ...full } }),
    app(3, { sourceId: 2, sourceName: "Beta", latestVersion: { version: "1.0", ...full, sha256: "" } }),
    app(4, { sourceId: 2, sourceName: "Beta", latestVersion: { version: "1.0", ...full, downloadUrl: "" } }),
    app(5, { sourceId: 3, sourceName: "Gamma", latestVersion: undefined, category: "Media" }),
    app(6, { slug: "Chat-App", latestVersion: { version: "3.1", ...full, size: 0 } }),
  ];
  // pkg1 current, com.example.notes behind, app 6 installed by slug and behind.
  const installed = [inst("PKG1", "1.0"), inst("com.example.notes", "1.5"), inst(" chat-app ", "3.0")];

  it.each<[string, string[], string, Language, number[]]>([
    ["keyword in the English summary", ["pictures"], "", "en", [1]],
    ["keyword in the localised name, in Chinese", ["照片"], "", "zh", [1]],
    ["English summary is not searched in Chinese when a Chinese one exists", ["pictures"], "", "zh", []],
    ["keyword without regard to case, in the package id", ["EXAMPLE.Notes"], "", "en", [2]],
    ["keyword in the category", ["media"], "", "en", [5]],
    ["keyword in the latest version", ["3.1"], "", "en", [6]],
    ["two keywords must both match", ["app", "beta"], "", "en", [3, 4]],
    ["the text being typed is a keyword", [], "gamma", "en", [5]],
    ["a token being typed is not", [], "status:inst", "en", [1, 2, 3, 4, 5, 6]],
    ["source is", ["source:beta"], "", "en", [3, 4]],
    ["source is any of", ["source:Beta", "source:GAMMA"], "", "en", [3, 4, 5]],
    ["source is not", ["-source:Alpha"], "", "en", [3, 4, 5]],
    ["status updates", ["status:updates"], "", "en", [2, 6]],
    ["status installed", ["status:installed"], "", "en", [1, 2, 6]],
    ["status installable: a download URL and a valid SHA-256", ["status:installable"], "", "en", [1, 2, 6]],
    ["status incomplete: no URL, SHA-256 or size, or no version", ["status:incomplete"], "", "en", [3, 4, 5, 6]],
    ["status is any of", ["status:updates", "status:incomplete"], "", "en", [2, 3, 4, 5, 6]],
    ["status is none of", ["-status:installed", "-status:incomplete"], "", "en", []],
    ["status is none of installed", ["-status:installed"], "", "en", [3, 4, 5]],
    ["source, status and keyword together", ["source:Alpha", "-status:updates", "photo"], "", "en", [1]],
  ])("%s", (_name, tokens, search, lang, want) => {
    const q = parseQuery(tokens, search);
    const got = catalogueEntries(catalogue, installed, lang).filter((e) => matchesQuery(e, q));
    expect(got.map((e) => e.app.id)).toEqual(want);
  });
});

describe("installed apps and updates", () => {
  it("matches the appid folded against the package id, else the slug; blanks never match", () => {
    const index = installedIndex([inst(" Com.X ", "1"), inst("", "1"), inst("slug-y", "1")]);
    expect(matchInstalled(app(1, { packageId: "com.x" }), index)?.appid).toBe(" Com.X ");
    expect(matchInstalled(app(2, { packageId: "other", slug: "SLUG-Y" }), index)?.appid).toBe("slug-y");
    expect(matchInstalled(app(3, { packageId: "", slug: "" }), index)).toBeUndefined();
  });

  it("counts an installed app once, against the first app in catalogue order", () => {
    const apps = [
      app(1, { packageId: "x", latestVersion: { version: "1.0", ...full } }),
      app(2, { packageId: "x", latestVersion: { version: "2.0", ...full } }),
      app(3, { packageId: "", slug: "y", latestVersion: { version: "v1.10", ...full } }),
    ];
    expect(countUpdates(apps, [inst("X", "1.0"), inst("y", "1.9"), inst("z", "0.1")])).toBe(1);
    expect(countUpdates(apps.slice(1), [inst("x", "1.0"), inst("x", "1.0")])).toBe(2);
  });

  it.each<[string, SourceAppDTO, InstalledApplicationDTO | undefined, string]>([
    ["not installed", app(1), undefined, "install"],
    ["installed at the latest version", app(1), inst("pkg1", "1.0"), "reinstall"],
    ["installed at a higher version: the latest one is older", app(1), inst("pkg1", "1.2"), "rollback"],
    ["installed without a version", app(1), inst("pkg1", ""), "reinstall"],
    ["installed at a lower version", app(1), inst("pkg1", "0.9"), "update"],
    ["no download URL", app(1, { latestVersion: { version: "2", ...full, downloadUrl: " " } }), inst("pkg1", "1"), "unavailable"],
    ["no valid SHA-256", app(1, { latestVersion: { version: "2", ...full, sha256: "abc" } }), undefined, "unavailable"],
    ["an ftp download URL", app(1, { latestVersion: { version: "2", ...full, downloadUrl: "ftp://f.example/a" } }), undefined, "unavailable"],
    ["no latest version", app(1, { latestVersion: undefined }), undefined, "unavailable"],
  ])("install button: %s", (_name, a, i, want) => {
    expect(installLabel(a, i)).toBe(want);
  });
});

describe("sort orders", () => {
  const apps = [
    app(1, { name: "App 10", sourceName: "Beta", latestVersion: { version: "1", ...full, publishedAt: "2026-03-01T00:00:00Z" } }),
    app(2, { name: "app 2", sourceName: "alpha", latestVersion: { version: "1", ...full, createdAt: "2026-04-01T00:00:00Z" } }),
    app(3, { name: "Zed", nameI18n: { en: "Able" }, sourceName: "Beta", updatedAt: "2026-02-01T00:00:00Z", latestVersion: undefined }),
    app(4, { name: "Mid", sourceName: "alpha", latestVersion: { version: "1", ...full, publishedAt: "2026-03-01T00:00:00Z", createdAt: "2027-01-01T00:00:00Z" } }),
    app(5, { name: "Old", sourceName: "Beta", updatedAt: "not a time", latestVersion: undefined }),
  ];
  it.each<[SortKey, number[]]>([
    ["default", [1, 2, 3, 4, 5]],
    ["name", [3, 2, 1, 4, 5]],
    ["source", [2, 4, 3, 1, 5]],
    // Published, else created, else the app's update time; equal times by name; no time last.
    ["recent", [2, 1, 4, 3, 5]],
  ])("%s", (key, want) => {
    expect(sortEntries(catalogueEntries(apps, [], "en"), key).map((e) => e.app.id)).toEqual(want);
  });
});

describe("categories", () => {
  const cat = (id: number, name: string, over: Partial<SourceCategoryDTO> = {}): SourceCategoryDTO => ({
    id,
    name,
    slug: name.toLowerCase(),
    ...over,
  });
  const source = (id: number, name: string, categories?: SourceCategoryDTO[]) =>
    ({ id, name, categories }) as SourceDTO;

  it("builds two levels: orphans, grandchildren and self-parents move to the top", () => {
    const s = source(1, "Alpha", [
      cat(1, "Tools", { sortOrder: 2 }),
      cat(2, "Editors", { parentId: 1 }),
      cat(3, "Vim", { parentId: 2 }),
      cat(4, "Lost", { parentId: 99 }),
      cat(5, "Games", { sortOrder: 1, nameI18n: { "zh-CN": "游戏" } }),
      cat(6, "Loop", { parentId: 6 }),
      cat(7, "Puzzles", { parentId: 5 }),
    ]);
    const apps = [
      app(1, { categoryId: 2 }),
      app(2, { categoryId: 1 }),
      app(3, { categoryId: 3 }),
      app(4, { categoryId: 7 }),
      app(5, { sourceId: 2, categoryId: 1 }),
    ];
    const c = buildCategories([s], apps, "zh");
    expect(c.mode).toBe("tree");
    const shape = c.nodes.map((n) => [n.label, n.count, n.children.map((k) => [k.label, k.count])]);
    // By sort order (none counts as 0), then by name.
    expect(shape).toEqual([
      ["Loop", 0, []],
      ["Lost", 0, []],
      ["Vim", 1, []],
      ["游戏", 1, [["Puzzles", 1]]],
      ["Tools", 2, [["Editors", 1]]],
    ]);
    // Choosing a category includes its children; another source's category 1 is not Tools.
    const tools = c.nodes.find((n) => n.label === "Tools")!.key;
    expect(apps.filter((a) => c.of(a).includes(tools)).map((a) => a.id)).toEqual([1, 2]);
  });

  it("prefixes each source's top-level names when more than one source carries categories", () => {
    const sources = [
      source(1, "Alpha", [cat(1, "Tools"), cat(2, "Editors", { parentId: 1 })]),
      source(2, "Beta", [cat(1, "Tools")]),
      source(3, "Gamma"),
    ];
    const apps = [app(1, { categoryId: 1 }), app(2, { sourceId: 2, categoryId: 1 }), app(3, { sourceId: 3, category: "X" })];
    const c = buildCategories(sources, apps, "en");
    expect(c.nodes.map((n) => [n.label, n.count, n.children.map((k) => k.label)])).toEqual([
      ["Alpha / Tools", 1, ["Editors"]],
      ["Beta / Tools", 1, []],
    ]);
  });

  it("lists the apps' category names with counts when no source carries categories", () => {
    const apps = [
      app(1, { category: "Media", categoryI18n: { en: "Media EN" } }),
      app(2, { category: "Tools" }),
      app(3, { category: " Tools " }),
      app(4),
    ];
    const c = buildCategories([source(1, "Alpha")], apps, "en");
    expect(c.mode).toBe("list");
    expect(c.nodes.map((n) => [n.label, n.count])).toEqual([
      ["Tools", 2],
      ["Media EN", 1],
    ]);
    expect(effectiveCategory(c, c.nodes[0].key)).toBe(c.nodes[0].key);
    expect(effectiveCategory(c, "c:1:1")).toBeUndefined();
    expect(buildCategories([], [app(1)], "en").mode).toBe("none");
  });
});

describe("paging", () => {
  const list = Array.from({ length: 25 }, (_, i) => i + 1);
  it.each<[number, number, number[], number, number]>([
    [1, 12, [1, 12], 1, 3],
    [3, 12, [25, 25], 3, 3],
    [9, 12, [25, 25], 3, 3],
    [0, 24, [1, 24], 1, 2],
    [1, 100, [1, 25], 1, 1],
  ])("page %i of size %i", (page, size, [first, last], shown, count) => {
    const s = pageSlice(list, page, size);
    expect([s.items[0], s.items.at(-1), s.page, s.pageCount]).toEqual([first, last, shown, count]);
  });

  it("an empty list has one empty page", () => {
    expect(pageSlice([], 4, 24)).toEqual({ items: [], page: 1, pageCount: 1 });
  });

  it("offers the settings' page size among the fixed ones", () => {
    expect(pageSizeChoices(24)).toEqual([12, 24, 48, 96, 100]);
    expect(pageSizeChoices(50)).toEqual([12, 24, 48, 50, 96, 100]);
  });
});
