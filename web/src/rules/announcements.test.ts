import { describe, expect, it } from "vitest";
import type { SourceAnnouncementDTO, SourceDTO } from "../api/types";
import {
  activeAnnouncements,
  adsQuestionSource,
  announcementKey,
  announcementSetKey,
  versionRequirements,
} from "./announcements";

function source(id: number, over: Partial<SourceDTO> = {}): SourceDTO {
  return {
    id,
    name: `S${id}`,
    url: `https://s${id}.example`,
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

const now = Date.parse("2026-12-15T12:00:00Z");

describe("activeAnnouncements", () => {
  const a = (over: Partial<SourceAnnouncementDTO>): SourceAnnouncementDTO => ({
    enabled: true,
    level: "info",
    title: "T",
    ...over,
  });

  it.each<[string, SourceAnnouncementDTO, boolean]>([
    ["enabled with a title", a({}), true],
    ["a body without a title", a({ title: undefined, body: "B" }), true],
    ["disabled", a({ enabled: false }), false],
    ["neither title nor body", a({ title: " ", body: "" }), false],
    ["started in the past", a({ startsAt: "2026-12-15T11:59:59Z" }), true],
    ["starting right now", a({ startsAt: "2026-12-15T12:00:00Z" }), true],
    ["starting in the future", a({ startsAt: "2026-12-15T12:00:01Z" }), false],
    ["ending in the future", a({ endsAt: "2026-12-15T12:00:01Z" }), true],
    ["ending right now", a({ endsAt: "2026-12-15T12:00:00Z" }), false],
    ["ended", a({ endsAt: "2026-12-01T00:00:00Z" }), false],
  ])("%s", (_name, ann, shown) => {
    expect(activeAnnouncements([source(1, { announcements: [ann] })], now)).toHaveLength(shown ? 1 : 0);
  });

  it("gathers all sources in order, labelled with the source name", () => {
    const list = activeAnnouncements(
      [
        source(1, { announcements: [a({ id: 3, title: "one" }), a({ id: 4, title: "two" })] }),
        source(2),
        source(5, { name: "Team", announcements: [a({ title: "three" })] }),
      ],
      now,
    );
    expect(list.map((x) => [x.sourceName, x.title])).toEqual([
      ["S1", "one"],
      ["S1", "two"],
      ["Team", "three"],
    ]);
  });
});

describe("announcement keys", () => {
  it.each<[string, SourceAnnouncementDTO, string]>([
    ["with an id", { id: 7, enabled: true, level: "warning", title: "T", updatedAt: "2026-12-01T10:00:00Z" }, "Home:id:7:2026-12-01T10:00:00Z"],
    ["without an id", { enabled: true, level: "info", title: "T", body: "B" }, "Home:info:T:B:"],
    ["without an id or body", { enabled: true, level: "success", title: "T", updatedAt: "u" }, "Home:success:T::u"],
  ])("%s", (_name, ann, key) => {
    expect(announcementKey("Home", ann)).toBe(key);
  });

  it("the set key joins the shown keys with |, and changes when one is updated", () => {
    const sources = (updatedAt: string) => [
      source(1, { name: "A", announcements: [{ id: 1, enabled: true, level: "info", title: "x", updatedAt }] }),
      source(2, { name: "B", announcements: [{ id: 2, enabled: true, level: "info", body: "y" }] }),
    ];
    const first = announcementSetKey(activeAnnouncements(sources("u1"), now));
    expect(first).toBe("A:id:1:u1|B:id:2:");
    expect(announcementSetKey(activeAnnouncements(sources("u2"), now))).not.toBe(first);
    expect(announcementSetKey([])).toBe("");
  });
});

describe("versionRequirements", () => {
  const requiring = (minVersion: string) => [source(1, { name: "Home", clientPolicy: { minVersion, message: " Update please " } })];

  it.each<[string, string, string, boolean]>([
    ["a higher minor version", "0.2", "0.1.31", true],
    ["the same version with a leading v", "v0.1.31", "0.1.31", false],
    ["the same version with a build suffix", "0.1.31+build7", "0.1.31", false],
    ["a lower version", "0.1.9", "0.1.31", false],
    ["a higher patch by value, not by text", "0.1.100", "0.1.31", true],
    ["blank", "  ", "0.1.31", false],
    ["never while the client is dev", "9.9", "dev", false],
  ])("%s", (_name, min, app, shown) => {
    expect(versionRequirements(requiring(min), app)).toHaveLength(shown ? 1 : 0);
  });

  it("lists the source, the required version and the message", () => {
    expect(versionRequirements(requiring(" 0.2 "), "0.1.31")).toEqual([
      { sourceId: 1, sourceName: "Home", required: "0.2", message: "Update please" },
    ]);
  });
});

it("asks about ads for the first source with ads and no preference", () => {
  const ad = { id: 1, enabled: true, title: "Ad" };
  const list = [
    source(1, { adsPreference: "unset" }),
    source(2, { ads: [ad], adsPreference: "disabled" }),
    source(3, { ads: [ad], adsPreference: "unset" }),
    source(4, { ads: [ad], adsPreference: "unset" }),
  ];
  expect(adsQuestionSource(list)?.id).toBe(3);
  expect(adsQuestionSource(list.slice(0, 2))).toBeUndefined();
});
