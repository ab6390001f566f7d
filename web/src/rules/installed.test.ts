import { describe, expect, it } from "vitest";
import type {
  InstalledApplicationDTO,
  SourceAppDTO,
  SourceDTO,
  UpdateQueueItemDTO,
} from "../api/types";
import {
  defaultMirrorOverrides,
  groupInstalled,
  matchInstalled,
  mirrorChoices,
  readiness,
  runProgress,
  runtimeStatus,
  runTone,
  updateCandidates,
} from "./installed";

function app(id: number, packageId: string, latest?: string, more: Partial<SourceAppDTO> = {}) {
  return {
    id,
    sourceId: 1,
    sourceName: "Home",
    externalId: id,
    packageId,
    name: `app ${id}`,
    slug: "",
    summary: "",
    installProtected: false,
    commentsEnabled: true,
    updatedAt: "",
    latestVersion: latest
      ? { version: latest, downloadUrl: "https://x/a.qvb", sha256: "", size: 1 }
      : undefined,
    ...more,
  } satisfies SourceAppDTO;
}

function inst(appid: string, version = "1.0.0", more: Partial<InstalledApplicationDTO> = {}) {
  return { appid, title: appid, version, autoUpdateEnabled: false, ...more };
}

function source(id: number, more: Partial<SourceDTO> = {}): SourceDTO {
  return {
    id,
    name: `source ${id}`,
    url: "https://s",
    hasPassword: false,
    defaultDownloadMirrorId: "",
    defaultRawMirrorId: "",
    chatAvailable: false,
    chatEnabled: true,
    adsPreference: "unset",
    lastAppCount: 0,
    lastInstallableCount: 0,
    ...more,
  };
}

describe("matchInstalled", () => {
  const catalogue = [
    app(1, "com.example.notes", "2.0.0"),
    app(2, "", "1.0.0", { slug: "Photo-Box" }),
    app(3, "photo-box", "9.0.0"),
    app(4, "com.example.notes", "3.0.0"),
    app(5, "", "1.0.0"),
  ];

  it.each([
    ["package id folded", "  COM.Example.Notes ", 1],
    ["slug folded, the first app in catalogue order wins", "photo-box", 2],
    ["no match", "com.example.other", undefined],
    ["empty appid matches no app without id or slug", " ", undefined],
  ])("%s", (_, appid, want) => {
    const [row] = matchInstalled([inst(appid)], catalogue);
    expect(row.app?.id).toBe(want);
  });

  it("groups rows into updates, managed and local", () => {
    const rows = matchInstalled(
      [
        inst("com.example.notes", "1.9.9"), // older than 2.0.0: update
        inst("photo-box", "1.0.0"), // same version: managed
        inst("photo-box", "v1.0.1"), // newer than latest: managed
        inst("com.example.notes", ""), // no installed version: managed
        inst("local.tool", "0.1"), // unmatched: local
      ],
      catalogue,
    );
    const groups = groupInstalled(rows);
    expect(groups.updates.map((r) => [r.installed.version, r.targetVersion])).toEqual([
      ["1.9.9", "2.0.0"],
    ]);
    expect(groups.managed.map((r) => r.installed.version)).toEqual(["1.0.0", "v1.0.1", ""]);
    expect(groups.local.map((r) => r.installed.appid)).toEqual(["local.tool"]);
  });

  it("a matched app without a latest version is managed", () => {
    const groups = groupInstalled(matchInstalled([inst("bare", "1.0")], [app(9, "bare")]));
    expect(groups.managed).toHaveLength(1);
    expect(groups.updates).toHaveLength(0);
  });
});

describe("updateCandidates", () => {
  it("queues complete unprotected updates and skips the protected ones", () => {
    const catalogue = [
      app(1, "a", "2.0", { installProtected: true }),
      app(2, "b", "2.0", { sourceId: 7 }),
      app(3, "c", "2.0", { installProtected: true }),
      app(4, "", "2.0", { slug: "slugged" }),
      app(0, "zero", "2.0"),
    ];
    const rows = matchInstalled(
      [inst("a"), inst("b", " 1.0 "), inst("c"), inst("Slugged"), inst("zero")],
      catalogue,
    );
    const { candidates, skipped, queued } = updateCandidates(groupInstalled(rows).updates);
    expect(candidates).toEqual([
      { appId: 2, sourceId: 7, packageId: "b", installedVersion: "1.0", targetVersion: "2.0" },
      // no package id in the catalogue: the installed appid stands for it
      {
        appId: 4,
        sourceId: 1,
        packageId: "Slugged",
        installedVersion: "1.0.0",
        targetVersion: "2.0",
      },
    ]);
    expect(queued.map((r) => r.app?.id)).toEqual([2, 4]);
    expect(skipped.map((r) => r.app?.id)).toEqual([1, 3]);
  });
});

describe("mirror overrides", () => {
  it("one override per source with update rows, preselected from the source's defaults", () => {
    const catalogue = [
      app(1, "a", "2.0", { sourceId: 2 }),
      app(2, "b", "2.0", { sourceId: 1 }),
      app(3, "c", "2.0", { sourceId: 2, installProtected: true }),
      app(4, "d", "2.0", { sourceId: 9 }),
    ];
    const updates = groupInstalled(
      matchInstalled([inst("a"), inst("b"), inst("c"), inst("d")], catalogue),
    ).updates;
    const sources = [
      source(1, { defaultDownloadMirrorId: "dl-1" }),
      source(2, { defaultRawMirrorId: "raw-2" }),
    ];
    expect(defaultMirrorOverrides(updates, sources)).toEqual([
      { sourceId: 2, downloadMirrorId: "", rawMirrorId: "raw-2" },
      { sourceId: 1, downloadMirrorId: "dl-1", rawMirrorId: "" },
      // a source that is no longer listed: the direct downloads
      { sourceId: 9, downloadMirrorId: "", rawMirrorId: "" },
    ]);
  });

  it("the choices of a kind are the source's mirrors of that kind", () => {
    const s = source(1, {
      githubMirrors: [
        { id: "m1", kind: "download", name: "One" },
        { id: "m2", kind: "raw", name: "Two" },
        { id: "m3", kind: "download", name: "Three" },
      ],
    });
    expect(mirrorChoices(s, "download").map((m) => m.id)).toEqual(["m1", "m3"]);
    expect(mirrorChoices(s, "raw").map((m) => m.id)).toEqual(["m2"]);
    expect(mirrorChoices(undefined, "raw")).toEqual([]);
  });
});

describe("readiness", () => {
  it("counts as installable only the apps whose latest version the service would install", () => {
    const sum = "a".repeat(64);
    const latest = (downloadUrl: string, sha256 = sum) => ({ latestVersion: { version: "1", downloadUrl, sha256, size: 1 } });
    const catalogue = [
      app(1, "a", "1", latest("https://x/a.qvb")),
      app(2, "b", "1", latest("ftp://x/b.qvb")),
      app(3, "c", "1", latest("https://x/c.qvb", "")),
      app(4, "d", "1", latest("")),
      app(5, "e"),
    ];
    const sources = [source(1, { lastSync: "2026-01-01T00:00:00Z" }), source(2)];
    expect(readiness(sources, catalogue)).toEqual({ sources: 2, syncedSources: 1, installableApps: 1 });
  });
});

describe("runtimeStatus", () => {
  it.each([
    [{ instanceStatus: "Status_Running", status: "Failed" }, "running"],
    [{ instanceStatus: "  ", status: "Failed" }, "error"],
    [{ status: "INSTALL_ERR" }, "error"],
    [{ instanceStatus: "Status_Paused" }, "paused"],
    [{ status: "Installing" }, "processing"],
    [{ instanceStatus: "nimbroInstanceQueued" }, "processing"],
    [{ instanceStatus: "isActive" }, "running"],
    [{ instanceStatus: "exited(0)" }, "stopped"],
    [{ instanceStatus: "inactive" }, "stopped"],
    // "error" is checked before "running": the first matching state wins
    [{ instanceStatus: "running-with-error" }, "error"],
    // words are whole: "errors" and "Stopping" are not in any list
    [{ instanceStatus: "errors" }, "unknown"],
    [{ instanceStatus: "Status_Stopping" }, "unknown"],
    [{ status: "Installed" }, "unknown"],
    [{}, "unknown"],
  ])("%j is %s", (fields, want) => {
    expect(runtimeStatus(inst("x", "1", fields)).state).toBe(want);
  });

  it("keeps the raw text it read as the hint", () => {
    expect(runtimeStatus(inst("x", "1", { instanceStatus: "Status_Stopping" }))).toEqual({
      state: "unknown",
      raw: "Status_Stopping",
    });
  });
});

describe("runProgress", () => {
  const item = (appName: string, status: string): UpdateQueueItemDTO => ({ appName, status });

  it.each([
    ["no snapshot yet", undefined, { total: 0, success: 0, failed: 0, waiting: 0, position: 0 }],
    [
      "first item running",
      [item("A", "running"), item("B", "queued"), item("C", "queued")],
      { total: 3, success: 0, failed: 0, waiting: 3, position: 1, current: "A" },
    ],
    [
      "between items",
      [item("A", "success"), item("B", "failed"), item("C", "queued")],
      { total: 3, success: 1, failed: 1, waiting: 1, position: 2 },
    ],
    [
      "last item running",
      [item("A", "success"), item("B", "failed"), item("C", "running")],
      { total: 3, success: 1, failed: 1, waiting: 1, position: 3, current: "C" },
    ],
    [
      "cancelled items are finished",
      [item("A", "success"), item("B", "cancelled"), item("C", "cancelled")],
      { total: 3, success: 1, failed: 0, waiting: 0, position: 3 },
    ],
  ])("%s", (_, items, want) => {
    expect(runProgress(items ? { status: "running", items } : undefined)).toEqual(want);
  });

  it.each([
    ["success", "success"],
    ["failed", "error"],
    ["partial", "neutral"],
    ["no_updates", "neutral"],
    ["already_running", "neutral"],
  ])("status %s is shown as %s", (status, tone) => {
    expect(runTone(status)).toBe(tone);
  });
});
