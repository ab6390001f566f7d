import { beforeEach, describe, expect, it } from "vitest";
import type { UpdateCandidate } from "../rules/installed";
import { cataloguePage, pageClient, serveCalls } from "./serviceStandIn.test-support";
import type { SourceAppDTO, UpdateQueueItemDTO, UpdateQueueResultDTO } from "./types";
import { runUpdateQueue } from "./updateRun";

// A service on 127.0.0.1 with the catalogue's pages and the update queue. Like the real one, the
// queue leaves out, without a word, a candidate that does not resolve: an app id it does not know
// (a sync gave the app a new one), or a package of `service.refused` (its installed version has
// changed); it answers "no_updates" when nothing is left.
const service = {
  apps: [] as SourceAppDTO[],
  refused: new Set<string>(),
  /** Items of these packages fail. */
  failing: new Set<string>(),
  /** Answers the runs in turn instead, as long as it has answers; undefined: as the queue would. */
  answers: [] as Array<UpdateQueueResultDTO | { httpStatus: number; code: string } | undefined>,
  /** The app ids of each run's candidates. */
  runs: [] as number[][],
  /** The target versions of each run's candidates. */
  targets: [] as string[][],
  requests: [] as string[],
};

function run(candidates: UpdateCandidate[]): UpdateQueueResultDTO {
  const items: UpdateQueueItemDTO[] = [];
  for (const c of candidates) {
    const app = service.apps.find((a) => a.id === c.appId && a.sourceId === c.sourceId);
    if (!app || service.refused.has(c.packageId)) continue;
    const status = service.failing.has(c.packageId) ? "failed" : "success";
    items.push({ appId: app.id, sourceId: app.sourceId, packageId: c.packageId, appName: app.name, status });
  }
  if (items.length === 0) return { status: "no_updates" };
  const failed = items.filter((i) => i.status === "failed").length;
  return { status: failed === 0 ? "success" : failed === items.length ? "failed" : "partial", items };
}

serveCalls(({ method, path, body }, { send, fail }) => {
  service.requests.push(`${method} ${path}`);
  if (path === "/api/client/v1/apps") return send(200, cataloguePage(service.apps));
  if (path !== "/api/client/v1/updates/run" || method !== "POST") return send(404, {});
  const candidates = (body as { candidates: UpdateCandidate[] }).candidates;
  service.runs.push(candidates.map((c) => c.appId));
  service.targets.push(candidates.map((c) => c.targetVersion));
  const answer = service.answers.shift();
  if (answer && "httpStatus" in answer) return fail({ status: answer.httpStatus, code: answer.code });
  send(200, answer ?? run(candidates));
});

function app(id: number, sourceId: number, name: string, latest: string): SourceAppDTO {
  const latestVersion = { version: latest, downloadUrl: `https://s/${name}.qvb`, sha256: "", size: 1 };
  return { id, sourceId, packageId: `com.example.${name.toLowerCase()}`, name, latestVersion } as SourceAppDTO;
}

/** The candidate the Installed view makes of the app as the page's catalogue held it. */
const candidate = (a: SourceAppDTO): UpdateCandidate => ({
  appId: a.id,
  sourceId: a.sourceId,
  packageId: a.packageId,
  installedVersion: "1.0.0",
  targetVersion: a.latestVersion!.version,
});

const page = pageClient();
const { pageHolds } = page;

beforeEach(() => {
  Object.assign(service, {
    apps: [],
    refused: new Set(),
    failing: new Set(),
    answers: [],
    runs: [],
    targets: [],
    requests: [],
  });
});

// Notes of source 1 and Music of source 2, as the page loaded them; then source 1 was synced
// behind the page's back and Notes has the id 11.
const notes = app(1, 1, "Notes", "2.0.0");
const music = app(2, 2, "Music", "1.1.0");
const notesNow = { ...notes, id: 11 };

const POST_RUN = "POST /api/client/v1/updates/run";
const GET_APPS = "GET /api/client/v1/apps";

describe("runUpdateQueue", () => {
  it("runs the candidates a run left out again, once, for their apps' ids in the reloaded catalogue", async () => {
    pageHolds([notes, music]);
    service.apps = [notesNow, music];
    const firstRounds: UpdateQueueResultDTO[] = [];
    const outcome = await runUpdateQueue(
      page.client(),
      { candidates: [candidate(notes), candidate(music)], mirrorOverrides: [] },
      (first) => firstRounds.push(first),
    );
    expect(service.requests).toEqual([POST_RUN, GET_APPS, POST_RUN]);
    expect(service.runs).toEqual([[1, 2], [11]]);
    expect(firstRounds.map((r) => r.items?.map((i) => i.appName))).toEqual([["Music"]]);
    // One result of what was installed.
    expect(outcome.result.status).toBe("success");
    expect(outcome.result.items?.map((i) => [i.appName, i.status])).toEqual([
      ["Music", "success"],
      ["Notes", "success"],
    ]);
    expect(outcome.notRun).toEqual([]);
  });

  it("keeps the version the user confirmed when the reloaded catalogue offers a newer one", async () => {
    pageHolds([notes]);
    service.apps = [{ ...notesNow, latestVersion: { ...notesNow.latestVersion!, version: "3.0.0" } }];
    const outcome = await runUpdateQueue(page.client(), { candidates: [candidate(notes)] });
    expect(service.runs).toEqual([[1], [11]]);
    expect(service.targets).toEqual([["2.0.0"], ["2.0.0"]]);
    expect(outcome.result.status).toBe("success");
  });

  it.each<{
    name: string;
    pageHolds: SourceAppDTO[];
    /** The apps the candidates were made of, when not those the page holds. */
    madeOf?: SourceAppDTO[];
    service: Partial<typeof service>;
    runs: number[][];
    status: string;
    items: string[];
    notRun: string[];
    failure?: object;
  }>([
    {
      name: "candidates go with the ids the catalogue holds now",
      pageHolds: [notesNow],
      madeOf: [notes],
      service: { apps: [notesNow] },
      runs: [[11]],
      status: "success",
      items: ["Notes:success"],
      notRun: [],
    },
    {
      name: "an app the new catalogue lacks is told as not run",
      pageHolds: [notes, music],
      service: { apps: [music] },
      runs: [[1, 2]],
      status: "partial",
      items: ["Music:success"],
      notRun: ["Notes"],
    },
    {
      name: "a candidate the second round leaves out again is not run a third time",
      pageHolds: [notes],
      service: { apps: [notesNow], refused: new Set([notes.packageId]) },
      runs: [[1], [11]],
      status: "no_updates",
      items: [],
      notRun: ["Notes"],
    },
    {
      name: "a candidate left out under the id the catalogue still holds is not sent again",
      pageHolds: [notesNow],
      service: { apps: [notesNow], refused: new Set([notes.packageId]) },
      runs: [[11]],
      status: "no_updates",
      items: [],
      notRun: ["Notes"],
    },
    {
      name: "the two rounds' items sum up together",
      pageHolds: [notes, music],
      service: { apps: [notesNow, music], failing: new Set([music.packageId]) },
      runs: [[1, 2], [11]],
      status: "partial",
      items: ["Music:failed", "Notes:success"],
      notRun: [],
    },
    {
      name: "a cancelled run is not run again",
      pageHolds: [notes, music],
      service: {
        apps: [notesNow, music],
        answers: [{ status: "cancelled", items: [{ appId: 2, appName: "Music", status: "cancelled" }] }],
      },
      runs: [[1, 2]],
      status: "cancelled",
      items: ["Music:cancelled"],
      notRun: [],
    },
    {
      name: "a run that fails before its first install is not run again",
      pageHolds: [notes],
      service: { apps: [notesNow], answers: [{ status: "failed", error: "platform down" }] },
      runs: [[1]],
      status: "failed",
      items: [],
      notRun: [],
    },
    {
      name: "the first round's items stand when the second round cannot start",
      pageHolds: [notes, music],
      service: { apps: [notesNow, music], answers: [undefined, { httpStatus: 503, code: "UNAVAILABLE" }] },
      runs: [[1, 2], [11]],
      status: "partial",
      items: ["Music:success"],
      notRun: ["Notes"],
      failure: { status: 503, code: "UNAVAILABLE" },
    },
  ])("$name", async (c) => {
    pageHolds(c.pageHolds);
    Object.assign(service, c.service);
    const outcome = await runUpdateQueue(page.client(), { candidates: (c.madeOf ?? c.pageHolds).map(candidate) });
    expect(service.runs).toEqual(c.runs);
    expect(outcome.result.status).toBe(c.status);
    expect((outcome.result.items ?? []).map((i) => `${i.appName}:${i.status}`)).toEqual(c.items);
    expect(outcome.notRun).toEqual(c.notRun);
    if (c.failure) expect(outcome.failure).toMatchObject(c.failure);
    else expect(outcome.failure).toBeUndefined();
  });
});
