import { useQuery, useQueryClient } from "@tanstack/react-query";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { refreshCatalogueApp } from "../api/catalogueApp";
import { commentKeys, commentsQuery, deleteComment, postComment } from "../api/comments";
import { errorText } from "../api/errorText";
import type { SourceAppDTO } from "../api/types";
import type { CommentDTO } from "./types";

const NONE: CommentDTO[] = [];

/**
 * The comments of one app. A failed load empties the list and marks the comments unavailable; a
 * failed post marks them unavailable; a failed delete is not reported.
 */
export function useComments(app: SourceAppDTO) {
  const { t } = useTranslation("detail");
  const client = useQueryClient();
  const query = useQuery(commentsQuery(app));
  const [postError, setPostError] = useState<unknown>();
  const [posting, setPosting] = useState(false);
  const [deleting, setDeleting] = useState<number>();

  const failure = query.isError ? query.error : postError;
  const unavailable = failure === undefined ? undefined : errorText(failure, t, t("comments.unavailable"));

  /** Loads the comments again; with `join` (the Refresh button) a load under way is taken instead. */
  const load = async ({ join = false } = {}) => {
    setPostError(undefined);
    await client.refetchQueries({ queryKey: commentKeys.of(app), exact: true }, { cancelRefetch: !join });
  };

  /** Posts a comment or a reply; true when it was posted. A blank text is not sent. */
  const post = async (text: string, parentId?: number): Promise<boolean> => {
    const body = text.trim();
    if (body === "") return false;
    setPosting(true);
    try {
      await postComment(client, app, body, parentId);
    } catch (err) {
      setPostError(err);
      return false;
    } finally {
      setPosting(false);
    }
    void load();
    void refreshCatalogueApp(client, app);
    return true;
  };

  const remove = async (commentId: number) => {
    setDeleting(commentId);
    try {
      await deleteComment(client, app, commentId);
      void load();
    } catch {
      // Not reported: the comment simply stays.
    } finally {
      setDeleting(undefined);
    }
  };

  return {
    comments: query.isError ? NONE : (query.data ?? NONE),
    loading: query.isFetching,
    unavailable,
    posting,
    deleting,
    load,
    post,
    remove,
  };
}
