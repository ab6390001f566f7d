// The update run: POST updates/run runs the whole queue within the request; while it goes, GET
// updates/run is polled every 800 ms for snapshots.
import { queryOptions } from "@tanstack/react-query";
import { api } from "./client";
import type { UpdateQueueResultDTO } from "./types";

export const UPDATE_POLL_INTERVAL_MS = 800;

export const updateRunKeys = {
  all: ["updateRun"] as const,
  /** The snapshots of one run of this page, by its number. */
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

/** Starts a run with the given body ({} runs over every installed app). */
export const runUpdates = (body: object) => api.post<UpdateQueueResultDTO>("/updates/run", body);
