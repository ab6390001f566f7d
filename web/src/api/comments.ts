// An app's comments and outdated marks, relayed to its source.
import { queryOptions } from "@tanstack/react-query";
import type { CommentDTO } from "../detail/types";
import { api } from "./client";

export const commentKeys = {
  of: (appId: number) => ["comments", appId] as const,
};

export function commentsQuery(appId: number) {
  return queryOptions({
    queryKey: commentKeys.of(appId),
    queryFn: async ({ signal }) => {
      const answer = await api.get<{ comments?: CommentDTO[] }>(`/apps/${appId}/comments`, undefined, signal);
      return Array.isArray(answer.comments) ? answer.comments : [];
    },
    retry: false,
    staleTime: Infinity,
    gcTime: 0,
  });
}

/** A comment, or a reply to the comment `parentId`. */
export const postComment = (appId: number, body: string, parentId?: number) =>
  api.post(`/apps/${appId}/comments`, parentId === undefined ? { body } : { body, parentId });

export const deleteComment = (appId: number, commentId: number) =>
  api.del(`/apps/${appId}/comments/${commentId}`);

export interface OutdatedMark {
  note: string;
  installedVersion: string;
  expectedVersion: string;
}

/** Marks the app outdated; answers the source's count of marks, when it gives one. */
export async function markOutdated(appId: number, mark: OutdatedMark): Promise<number | undefined> {
  const answer = await api.post<{ outdatedMarks?: number }>(`/apps/${appId}/outdated-marks`, mark);
  return typeof answer.outdatedMarks === "number" ? answer.outdatedMarks : undefined;
}
