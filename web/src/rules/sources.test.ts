import { describe, expect, it } from "vitest";
import type { SourceAppDTO, SourceDTO } from "../api/types";
import {
  decideAdd,
  normalizeSourceURL,
  readURLField,
  sourceCounts,
  sourceHealth,
  splitGroupCodes,
  updateBody,
} from "./sources";

function source(over: Partial<SourceDTO> = {}): SourceDTO {
  return {
    id: 1,
    name: "Home",
    url: "https://store.example/feed",
    hasPassword: false,
    defaultDownloadMirrorId: "",
    defaultRawMirrorId: "",
    githubMirrors: [],
    chatAvailable: false,
    chatEnabled: true,
    adsPreference: "unset",
    lastAppCount: 0,
    lastInstallableCount: 0,
    ...over,
  };
}

// URL-safe Base64 of a JSON value, as a source's sharing link carries it (no padding).
function encoded(value: unknown): string {
  const bytes = new TextEncoder().encode(JSON.stringify(value));
  return btoa(String.fromCharCode(...bytes)).replace(/\+/g, "-").replace(/\//g, "_").replace(/=+$/, "");
}

describe("normalizeSourceURL", () => {
  it.each([
    ["https://store.example/feed", "https://store.example/feed"],
    ["  https://Store.Example/feed/#top ", "https://store.example/feed"],
    ["https://store.example/", "https://store.example"],
    ["https://store.example", "https://store.example"],
    ["https://store.example/feed//", "https://store.example/feed/"],
    ["https://store.example/feed/?page=2", "https://store.example/feed/?page=2"],
    ["http://10.0.0.2:8080/", "http://10.0.0.2:8080"],
    ["ftp://store.example/feed", ""],
    ["store.example/feed", ""],
    ["javascript:alert(1)", ""],
    ["https://", ""],
    ["", ""],
  ])("%j -> %j", (input, want) => {
    expect(normalizeSourceURL(input)).toBe(want);
  });
});

describe("readURLField", () => {
  it.each<[string, string, string, ReturnType<typeof readURLField>]>([
    [
      "configuration with sourceUrl and every code list",
      encoded({
        sourceUrl: "https://store.example/feed/",
        url: "https://other.example",
        groupCodes: ["abc123", "bad", 7],
        codes: ["ABC123", "zz99zz"],
        groups: [{ name: "Team", code: " qwe456 " }, { name: "No code" }, "x"],
      }),
      "",
      { form: "configuration", url: "https://store.example/feed", groupCodes: ["ABC123", "ZZ99ZZ", "QWE456"] },
    ],
    [
      "configuration split over lines with url only",
      encoded({ url: "https://store.example/feed#x" }).replace(/(.{8})/g, "$1\n "),
      "",
      { form: "configuration", url: "https://store.example/feed", groupCodes: [] },
    ],
    [
      "configuration without a URL takes the default source URL",
      encoded({ groupCodes: ["ABC123"] }),
      "https://default.example/",
      { form: "configuration", url: "https://default.example", groupCodes: ["ABC123"] },
    ],
    [
      "configuration without a URL and no default is invalid",
      encoded({ groupCodes: ["ABC123"] }),
      "",
      { form: "configuration", url: "", groupCodes: ["ABC123"] },
    ],
    [
      "configuration in standard Base64 with padding",
      btoa(JSON.stringify({ url: "https://store.example/~~~" })),
      "",
      { form: "configuration", url: "https://store.example/~~~", groupCodes: [] },
    ],
    ["bare group code without a default source URL", " abc123 ", "", { form: "groupCode", url: "", groupCodes: ["ABC123"] }],
    [
      "bare group code with a default source URL",
      "abc123",
      "https://default.example",
      { form: "groupCode", url: "https://default.example", groupCodes: ["ABC123"] },
    ],
    ["Base64 of a JSON array is no configuration", encoded([1, 2]), "", { form: "url", url: "", groupCodes: [] }],
    ["plain URL", "https://store.example/feed/", "", { form: "url", url: "https://store.example/feed", groupCodes: [] }],
    ["text that is nothing", "hello world", "", { form: "url", url: "", groupCodes: [] }],
  ])("%s", (_name, text, defaultURL, want) => {
    expect(readURLField(text, defaultURL)).toEqual(want);
  });
});

describe("decideAdd", () => {
  const subscribed = [source({ id: 4, url: "https://store.example/feed", groupCodes: ["ABC123"] })];

  it.each<[string, string, string, ReturnType<typeof decideAdd>["kind"]]>([
    ["missing name", "  ", "https://new.example", "missingName"],
    ["invalid URL", "New", "not a url", "invalidURL"],
    ["bare group code is invalid with the shipped empty default", "New", "QWE456", "invalidURL"],
    ["same URL but for the fragment", "New", "https://store.example/feed#apps", "duplicate"],
    ["same URL but for one trailing slash", "New", "https://store.example/feed/", "duplicate"],
    ["configuration with only codes the source has", "New", encoded({ url: "https://store.example/feed", codes: ["abc123"] }), "duplicate"],
    ["another URL", "New", "https://new.example/", "create"],
  ])("%s", (_name, name, url, kind) => {
    expect(decideAdd(subscribed, name, url, "").kind).toBe(kind);
  });

  it("merges new codes of a configuration after the source's own", () => {
    const d = decideAdd(subscribed, "New", encoded({ sourceUrl: "https://store.example/feed/", groupCodes: ["qwe456", "ABC123"] }), "");
    expect(d).toEqual({ kind: "merge", source: subscribed[0], groupCodes: ["ABC123", "QWE456"] });
  });

  it("creates with the trimmed name, normalised URL and detected codes", () => {
    const d = decideAdd(subscribed, " New ", encoded({ url: "https://new.example/x/", groupCodes: ["qwe456"] }), "");
    expect(d).toEqual({ kind: "create", name: "New", url: "https://new.example/x", groupCodes: ["QWE456"] });
  });
});

it("splitGroupCodes splits at commas, white space and semicolons, drops invalid and repeated codes", () => {
  expect(splitGroupCodes(" abc123, qwe456;zz99zz\n\tABC123 ;; bad, toolong1 , ab-123")).toEqual([
    "ABC123",
    "QWE456",
    "ZZ99ZZ",
  ]);
  expect(splitGroupCodes("  ")).toEqual([]);
});

describe("updateBody", () => {
  // The service refuses unknown members and answers "password" as an empty text.
  const stored = { ...source({ hasPassword: true, groupCodes: ["ABC123"], adsPreference: "enabled" }), password: "" };
  const members = [
    "adsPreference",
    "chatEnabled",
    "defaultDownloadMirrorId",
    "defaultRawMirrorId",
    "groupCodes",
    "name",
    "url",
  ];

  it("takes every member from the record and leaves the password out", () => {
    const body = updateBody(stored);
    expect(Object.keys(body).sort()).toEqual(members);
    expect(body).toMatchObject({ name: "Home", groupCodes: ["ABC123"], adsPreference: "enabled", chatEnabled: true });
  });

  it.each([
    ["a new password", "s3cret"],
    ["a cleared password", ""],
  ])("sends %s", (_name, password) => {
    const body = updateBody(stored, { password, name: "Renamed" });
    expect(Object.keys(body).sort()).toEqual([...members, "password"].sort());
    expect(body.password).toBe(password);
    expect(body.name).toBe("Renamed");
  });

  it("gives a record without codes an empty list", () => {
    expect(updateBody(source()).groupCodes).toEqual([]);
  });
});

describe("sourceHealth", () => {
  const now = Date.parse("2026-12-15T12:00:00Z");
  it.each<[string, Partial<SourceDTO>, boolean, ReturnType<typeof sourceHealth>]>([
    ["a running sync wins", { lastErrorCode: "auth", lastError: "denied" }, true, "syncing"],
    ["auth before failed", { lastErrorCode: "auth", lastError: "denied" }, false, "auth"],
    ["failed before stale", { lastError: "HTTP 500", lastSync: "2026-12-01T00:00:00Z" }, false, "failed"],
    ["more than 24 hours is stale", { lastSync: "2026-12-14T11:59:59.999999999Z" }, false, "stale"],
    ["exactly 24 hours is still synced", { lastSync: "2026-12-14T12:00:00Z" }, false, "synced"],
    ["a recent sync", { lastSync: "2026-12-15T11:00:00+01:00" }, false, "synced"],
    ["never synced", {}, false, "unsynced"],
  ])("%s", (_name, over, syncing, want) => {
    expect(sourceHealth(source(over), syncing, now)).toBe(want);
  });
});

describe("sourceCounts", () => {
  const app = (id: number, sourceId: number, downloadUrl: string) =>
    ({ id, sourceId, latestVersion: downloadUrl ? { version: "1", downloadUrl, sha256: "", size: 0 } : undefined }) as SourceAppDTO;
  const catalogue = [app(1, 1, "https://d/1"), app(2, 1, ""), app(3, 2, "https://d/3"), app(4, 1, "https://d/4")];

  it.each<[string, Partial<SourceDTO>, ReturnType<typeof sourceCounts>]>([
    [
      "the record's counts and groups",
      { lastAppCount: 9, lastInstallableCount: 5, groups: [{ name: "A" }, { name: "B" }], groupCodes: ["ABC123"] },
      { apps: 9, installable: 5, groups: 2 },
    ],
    ["the catalogue and the group codes as fallback", { groupCodes: ["ABC123"] }, { apps: 3, installable: 2, groups: 1 }],
    ["nothing at all", { id: 7 }, { apps: 0, installable: 0, groups: 0 }],
  ])("%s", (_name, over, want) => {
    expect(sourceCounts(source(over), catalogue)).toEqual(want);
  });
});
