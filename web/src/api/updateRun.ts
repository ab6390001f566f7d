// The update run: POST updates/run runs the whole queue within the request; while it goes, GET
// updates/run is polled every 800 ms for snapshots.
import { type QueryClient, queryOptions } from "@tanstack/react-query";
import {
  type MirrorOverride,
  type UpdateCandidate,
  joinRunRounds,
  rebuiltCandidates,
} from "../rules/installed";
import { sameApp } from "../rules/catalogue";
import { findAgain, loadedApp } from "./catalogueApp";
import { api } from "./client";
import type { UpdateQueueResultDTO } from "./types";

export const UPDATE_POLL_INTERVAL_MS = 800;

export const updateRunKeys = {
  all: ["updateRun"] as const,
  /** The snapshots of one round of one run of this page, by their number. */
  snapshots: (run: number) => ["updateRun", run] as const,
};

/** Polled while `running`; failed polls (the 404 before the run is registered) are ignored. */
export function updateRunSnapshotQuery(run: number, running: boolean) {
  return queryOptions({
    queryKey: updateRunKeys.snapshots(run),
    queryFn: ({ signal }) => api.get<UpdateQueueResultDTO>("/updates/run", undefined, signal),
    enabled: running,
    refetchInterval: running ? UPDATE_POLL_INTERVAL_MS : false,
    refetchIntervalInBackground: true,
    retry: false,
    staleTime: 0,
    gcTime: 0,
  });
}

/** The body of POST updates/run; without candidates the run goes over every installed app. */
export interface UpdateQueueRequest {
  candidates?: UpdateCandidate[];
  mirrorOverrides?: MirrorOverride[];
}

const runUpdates = (body: UpdateQueueRequest) =>
  api.post<UpdateQueueResultDTO>("/updates/run", body);

export interface UpdateRunOutcome {
  /** The run's result: of both rounds in one when there was a second. */
  result: UpdateQueueResultDTO;
  /** The names of the candidates that neither round ran. */
  notRun: string[];
  /** Why the second round's start failed, if it did (the first round's items stand). */
  failure?: unknown;
}

const ran = (result: UpdateQueueResultDTO | undefined, c: UpdateCandidate) =>
  (result?.items ?? []).some((item) => item.appId === c.appId);

/** The candidates a finished run left out: all on "no_updates", else those without an item. */
function leftOut(result: UpdateQueueResultDTO, sent: UpdateCandidate[]): UpdateCandidate[] {
  if (result.status === "no_updates") return sent;
  if (result.status === "cancelled" || !result.items?.length) return [];
  return sent.filter((c) => !ran(result, c));
}

/**
 * Runs the update queue. Candidates go with the ids that the loaded catalogue holds for their apps
 * now. The service leaves out, without a word, a candidate whose app id it does not know, and a
 * sync behind the page's back gives every app of its source a new id: so the candidates a run
 * leaves out are made again, by source and package, from the catalogue loaded once more, and those
 * that still have an update run in a second round, once. `onSecondRound` sees the first round's
 * result before the second starts. A failing first round fails this.
 */
export async function runUpdateQueue(
  client: QueryClient,
  request: UpdateQueueRequest,
  onSecondRound: (first: UpdateQueueResultDTO) => void = () => undefined,
): Promise<UpdateRunOutcome> {
  const candidates = request.candidates ?? [];
  if (candidates.length === 0) return { result: await runUpdates(request), notRun: [] };
  const shown = candidates.map((c) => loadedApp(client, c));
  const sent = candidates.map((c, i) => ({ ...c, appId: shown[i]?.id ?? c.appId }));
  const nameOf = (c: UpdateCandidate) =>
    shown.find((app) => app && sameApp(app, c))?.name || c.packageId;

  const first = await runUpdates({ ...request, candidates: sent });
  if (typeof first.status !== "string") return { result: first, notRun: [] };
  const missing = leftOut(first, sent);
  if (missing.length === 0) return { result: first, notRun: [] };

  const fresh = await findAgain(client, missing).catch(() => missing.map(() => undefined));
  // One the same as before would be left out again.
  const again = rebuiltCandidates(missing, fresh).filter(
    (c) => !missing.some((m) => m.appId === c.appId && m.targetVersion === c.targetVersion),
  );
  const gone = missing.filter((c) => !again.some((a) => sameApp(a, c)));
  let second: UpdateQueueResultDTO | undefined;
  let failure: unknown;
  if (again.length > 0) {
    onSecondRound(first);
    try {
      second = await runUpdates({ ...request, candidates: again });
    } catch (err) {
      failure = err;
      second = { status: "failed" };
    }
  }
  const notRun = [...gone, ...again.filter((c) => !ran(second, c))];
  return {
    result: joinRunRounds(first, second, notRun.length),
    notRun: notRun.map(nameOf),
    failure,
  };
}
