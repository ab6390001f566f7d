// The user's sources: the list that every full load reads, and the changes of the Sources view,
// each followed by a full load.
import { queryOptions } from "@tanstack/react-query";
import { appConfig } from "../config";
import { createBody } from "../rules/sources";
import { api } from "./client";
import { earlyRequest } from "./early";
import type { SourceDTO, SourceInput, SyncAllResult } from "./types";

export const sourceKeys = {
  list: ["sources"] as const,
};

export const NO_SOURCES: SourceDTO[] = [];

async function listSources(): Promise<SourceDTO[]> {
  const answer = await api.get<{ sources?: SourceDTO[] }>("/sources");
  return Array.isArray(answer.sources) ? answer.sources : NO_SOURCES;
}

// The default source is created only from the first sources answer of the page's life.
let firstAnswer = true;

/** GET sources; an empty first answer creates the configured default source, if there is one. */
async function loadSources(): Promise<SourceDTO[]> {
  const list = await listSources();
  const first = firstAnswer;
  firstAnswer = false;
  if (!first || list.length > 0 || appConfig.defaultSourceURL === "") return list;
  await createSource(createBody(appConfig.defaultSourceName, appConfig.defaultSourceURL, "", []));
  return listSources();
}

/** The first sources load of the page, sent as soon as auth/me has answered (startFirstLoad). */
export const firstSourcesLoad = earlyRequest(loadSources);

export const sourcesQuery = queryOptions({
  queryKey: sourceKeys.list,
  queryFn: firstSourcesLoad.take,
  staleTime: Infinity,
});

export const createSource = (body: SourceInput) => api.post<{ source?: SourceDTO }>("/sources", body);
export const updateSource = (id: number, body: SourceInput) =>
  api.patch<{ source?: SourceDTO }>(`/sources/${id}`, body);
export const deleteSource = (id: number) => api.del(`/sources/${id}`);
export const syncSource = (id: number) => api.post(`/sources/${id}/sync`);
export const syncAllSources = () => api.post<{ result?: SyncAllResult }>("/sources/sync");

/** The counts of a sync-all answer; a missing count is 0. */
export function syncAllCounts(answer: { result?: SyncAllResult }): { success: number; failed: number } {
  return { success: answer.result?.success ?? 0, failed: answer.result?.failed ?? 0 };
}
