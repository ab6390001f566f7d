import { readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";
import type { SourceAppDTO, SourceDTO, VersionDTO } from "../api/types";
import {
  chooseVersion,
  downloadKind,
  installBody,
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

describe("chooseVersion", () => {
  const listed = app({ latestVersion: version("2.0"), versions: [version("2.0"), version("1.0")] });
  const latestOnly = app({ latestVersion: version("3.1") });
  it.each([
    ["no request takes the latest", listed, undefined, "2.0"],
    ["an empty request takes the latest", listed, "", "2.0"],
    ["a listed number", listed, "1.0", "1.0"],
    ["the latest's number without a list", latestOnly, "3.1", "3.1"],
    ["an unknown number", listed, "1.5", undefined],
    ["numbers match exactly, not by order", listed, "v1.0", undefined],
    ["no latest and no request", app(), undefined, undefined],
  ])("%s", (_name, a, requested, want) => {
    expect(chooseVersion(a, requested)?.version).toBe(want);
  });
});

describe("downloadKind", () => {
  it.each([
    ["raw host", "https://raw.githubusercontent.com/o/r/main/a.qvb", undefined, "raw"],
    ["web host release", "https://github.com/o/r/releases/download/v1/a.qvb", undefined, "download"],
    ["host compared without case, port ignored", "https://GitHub.com:443/o/r/a.qvb", undefined, "download"],
    ["plain http counts", "http://raw.githubusercontent.com/a", undefined, "raw"],
    ["a sub-domain does not match", "https://api.github.com/a", undefined, ""],
    ["a look-alike host does not match", "https://github.com.evil.example/a", undefined, ""],
    ["another host", "https://files.example/a.qvb", undefined, ""],
    ["another scheme", "ftp://github.com/a", undefined, ""],
    ["unreadable", "not a url", undefined, ""],
    ["upstream wins over the download URL", "https://files.example/a", "https://github.com/o/r/a", "download"],
    ["a blank upstream falls back", "https://raw.githubusercontent.com/a", "  ", "raw"],
  ])("%s", (_name, url, upstream, want) => {
    expect(downloadKind(version("1", url, upstream))).toBe(want);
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
