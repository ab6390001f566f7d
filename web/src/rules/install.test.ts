import { readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";
import type { SourceAppDTO, SourceDTO, VersionDTO } from "../api/types";
import {
  chooseVersion,
  downloadKind,
  installBlockers,
  installBody,
  installCheck,
  installOutcome,
  installTaskFailed,
  mirrorChoices,
  needsOptionsDialog,
  preselectedMirror,
} from "./install";

function version(v: string, downloadUrl = "https://files.example/a.qvb", upstream?: string): VersionDTO {
  return { version: v, downloadUrl, upstreamDownloadUrl: upstream, sha256: "ab", size: 1 };
}

function app(over: Partial<SourceAppDTO> = {}): SourceAppDTO {
  return {
    id: 7,
    sourceId: 1,
    sourceName: "S",
    externalId: 70,
    packageId: "notes",
    name: "Notes",
    slug: "notes",
    summary: "",
    installProtected: false,
    commentsEnabled: true,
    updatedAt: "",
    ...over,
  };
}

const source: SourceDTO = {
  id: 1,
  name: "S",
  url: "http://s.example",
  hasPassword: false,
  defaultDownloadMirrorId: "ghm_dl2",
  defaultRawMirrorId: "ghm_gone",
  githubMirrors: [
    { id: "ghm_dl1", kind: "download", name: "DL one" },
    { id: "ghm_raw1", kind: "raw", name: "Raw one" },
    { id: "ghm_dl2", kind: "download", name: "DL two" },
  ],
  chatAvailable: false,
  chatEnabled: true,
  adsPreference: "unset",
  lastAppCount: 0,
  lastInstallableCount: 0,
};

// The tables below are the service's too: its C++ tests read the same files.
function shared<T>(file: string): { cases: T[] } {
  return JSON.parse(readFileSync(new URL(`./cases/${file}`, import.meta.url), "utf8"));
}

describe("chooseVersion", () => {
  type Request = { requested?: string; installs?: string; refusal?: string };
  const table = shared<{ name: string; app: Partial<SourceAppDTO>; requests: Request[] }>("install-version-choice.json");
  it.each(table.cases.flatMap((c) => c.requests.map((r) => [c.name, r.requested, r, c.app] as const)))(
    "%s, asked for %j",
    (_name, requested, r, over) => {
      expect(chooseVersion(app(over), requested)?.downloadUrl).toBe(r.installs);
    },
  );
});

describe("installBlockers", () => {
  type Case = { name: string; downloadUrl: string; upstreamDownloadUrl?: string; sha256?: string; blockers: string[]; refusal: unknown };
  const table = shared<Case>("installable-version.json");
  it.each(table.cases.map((c) => [c.name, c] as const))("%s", (_name, c) => {
    const v = { ...version("1.0", c.downloadUrl, c.upstreamDownloadUrl), sha256: c.sha256 ?? "c".repeat(64) };
    expect(installBlockers(v)).toEqual(c.blockers);
    // The page offers exactly what the service would install.
    expect(c.blockers.length === 0).toBe(c.refusal === null);
  });
});

describe("installCheck", () => {
  const sum = "c".repeat(64);
  const v = (text: string, url: string) => ({ ...version(text, url), sha256: sum });
  const listed = app({
    latestVersion: v("2.0", "https://f.example/latest"),
    versions: [v("2.0", "https://f.example/listed-2.0"), v(" 1.5", "https://f.example/1.5"), v("1.0", "ftp://f.example/1.0")],
  });
  const spaced = app({ latestVersion: v(" 3.0 ", "https://f.example/3.0"), versions: [v(" 3.0 ", "https://f.example/3.0")] });
  const blank = app({ latestVersion: v("", "https://f.example/blank") });
  it.each([
    // The page sends the latest version's text, and the service finds the listed one by it.
    ["the latest version as the service finds it by its text", listed, undefined, "https://f.example/listed-2.0", []],
    ["a listed version", listed, "2.0", "https://f.example/listed-2.0", []],
    ["a listed version the service cannot download", listed, "1.0", "ftp://f.example/1.0", ["url"]],
    ["a listed text with a blank the service trims away", listed, " 1.5", undefined, ["version"]],
    ["a number not offered", listed, "9", undefined, ["version"]],
    ["a latest version whose text has blanks around it", spaced, undefined, undefined, ["version"]],
    ["a latest version without a text", blank, undefined, "https://f.example/blank", []],
    ["no version at all", app(), undefined, undefined, ["download", "sha256"]],
    ["no version at all, asked for by blanks", app(), "  ", undefined, ["download", "sha256"]],
  ])("%s", (_name, a, requested, url, blockers) => {
    const check = installCheck(a, requested);
    expect(check.version?.downloadUrl).toBe(url);
    expect(check.blockers).toEqual(blockers);
  });
});

describe("downloadKind", () => {
  type Case = { name: string; downloadUrl: string; upstreamDownloadUrl?: string; kind: string };
  const table = shared<Case>("download-kind.json");
  it.each(table.cases.map((c) => [c.name, c] as const))("%s", (_name, c) => {
    expect(downloadKind(version("1", c.downloadUrl, c.upstreamDownloadUrl))).toBe(c.kind);
  });
});

describe("mirror choices and the preselected mirror", () => {
  it.each([
    ["download", ["ghm_dl1", "ghm_dl2"], "ghm_dl2"],
    // The stored default raw mirror is no longer offered: direct.
    ["raw", ["ghm_raw1"], ""],
    ["", [], ""],
  ] as const)("kind %j", (kind, ids, preselected) => {
    const choices = mirrorChoices(source, kind);
    expect(choices.map((m) => m.id)).toEqual(ids);
    expect(preselectedMirror(source, kind, choices)).toBe(preselected);
  });

  it("a source without mirrors or an unknown source offers none", () => {
    expect(mirrorChoices({ ...source, githubMirrors: undefined }, "raw")).toEqual([]);
    expect(mirrorChoices(undefined, "raw")).toEqual([]);
  });
});

describe("needsOptionsDialog", () => {
  const open = app();
  const protectedApp = app({ installProtected: true });
  it.each([
    ["unprotected without mirrors installs at once", open, {}, 0, false],
    ["unprotected with mirrors asks first", open, {}, 2, true],
    ["unprotected with mirrors, confirmed", open, { confirmed: true }, 2, false],
    ["protected without mirrors asks for the password", protectedApp, {}, 0, true],
    ["protected with a blank password asks", protectedApp, { password: "  ", confirmed: true }, 0, true],
    ["protected with a password, no mirrors", protectedApp, { password: "pw" }, 0, false],
    ["protected with a password, unconfirmed mirrors", protectedApp, { password: "pw" }, 1, true],
    ["protected, confirmed with a password", protectedApp, { password: "pw", confirmed: true }, 1, false],
  ])("%s", (_name, a, options, mirrors, want) => {
    expect(needsOptionsDialog(a, options, mirrors)).toBe(want);
  });
});

describe("installBody", () => {
  const a = app();
  const v = version("1.2.0");
  it.each([
    ["direct, no password", {}, { appId: 7, version: "1.2.0", mirrorId: "" }],
    ["a blank password is left out", { password: "   " }, { appId: 7, version: "1.2.0", mirrorId: "" }],
    [
      "password trimmed, mirror kept",
      { password: " s3cret ", mirrorId: "ghm_dl1", confirmed: true },
      { appId: 7, version: "1.2.0", installPassword: "s3cret", mirrorId: "ghm_dl1" },
    ],
  ])("%s", (_name, options, want) => {
    expect(installBody(a, v, options)).toEqual(want);
  });
});

describe("installOutcome", () => {
  it.each([
    [{ mode: "nimbro-go-sdk", taskId: "t1" }, "platform"],
    [{ mode: "download" }, "download"],
    // A 200 without a mode, or with any other mode, is not an install.
    [{}, "failed"],
    [{ mode: "" }, "failed"],
    [{ mode: "queued" }, "failed"],
    [{ mode: "DOWNLOAD" }, "failed"],
    [{ mode: 1 }, "failed"],
  ])("%j", (answer, want) => expect(installOutcome(answer)).toBe(want));

  // The platform's task statuses, as the service's tests read them too.
  const statuses: { cases: { status: string; failed: boolean }[] } = JSON.parse(
    readFileSync(new URL("./cases/install-task-statuses.json", import.meta.url), "utf8"),
  );
  it.each(statuses.cases.map((c) => [c.status, c.failed] as const))(
    "a platform install whose task ends %s",
    (status, failed) => {
      expect(installTaskFailed(status)).toBe(failed);
      expect(installTaskFailed(` ${status.toLowerCase()} `)).toBe(failed);
      const answer = { mode: "nimbro-go-sdk", taskId: "t", status, detail: "d" };
      expect(installOutcome(answer)).toBe(failed ? "failed" : "platform");
    },
  );
});
