// An app's comments and outdated marks, relayed to its source. Each call is made for the app as
// the catalogue holds it now (callApp).
import { type QueryClient, queryOptions } from "@tanstack/react-query";
import type { AppIdentity } from "../rules/catalogue";
import { callApp } from "./catalogueApp";
import { api } from "./client";
import { readComments, readOutdatedMarks } from "./commentReader";
import type { SourceAppDTO } from "./types";

export const commentKeys = {
  // By source and package: the app's id changes with each save of its catalogue, its comments do not.
  of: (app: AppIdentity) => ["comments", app.sourceId, app.packageId] as const,
};

export function commentsQuery(app: SourceAppDTO) {
  return queryOptions({
    queryKey: commentKeys.of(app),
    queryFn: async ({ client, signal }) =>
      readComments(await callApp(client, app, (a) => api.get<unknown>(`/apps/${a.id}/comments`, undefined, signal))),
    retry: false,
    staleTime: Infinity,
    gcTime: 0,
  });
}

/** A comment, or a reply to the comment `parentId`. */
export const postComment = (client: QueryClient, app: SourceAppDTO, body: string, parentId?: number) =>
  callApp(client, app, (a) =>
    api.post(`/apps/${a.id}/comments`, parentId === undefined ? { body } : { body, parentId }),
  );

export const deleteComment = (client: QueryClient, app: SourceAppDTO, commentId: number) =>
  callApp(client, app, (a) => api.del(`/apps/${a.id}/comments/${commentId}`));

export interface OutdatedMark {
  note: string;
  installedVersion: string;
  expectedVersion: string;
}

/** Marks the app outdated; answers the source's count of marks, when it gives one. */
export async function markOutdated(
  client: QueryClient,
  app: SourceAppDTO,
  mark: OutdatedMark,
): Promise<number | undefined> {
  return readOutdatedMarks(await callApp(client, app, (a) => api.post<unknown>(`/apps/${a.id}/outdated-marks`, mark)));
}
