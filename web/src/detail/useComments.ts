import { useCallback, useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { api } from "../api/client";
import { errorText } from "../api/errorText";
import type { SourceAppDTO } from "../api/types";
import { useShell } from "../shell/ShellContext";
import type { CommentDTO } from "./types";

/**
 * The comments of one app. A failed load empties the list and marks the comments unavailable; a
 * failed post marks them unavailable; a failed delete is not reported.
 */
export function useComments(appId: number) {
  const { t } = useTranslation("detail");
  const { replaceApp } = useShell();
  const [comments, setComments] = useState<CommentDTO[]>([]);
  const [loading, setLoading] = useState(true);
  const [unavailable, setUnavailable] = useState<string>();
  const [posting, setPosting] = useState(false);
  const [deleting, setDeleting] = useState<number>();
  const loads = useRef(0);
  const path = `/apps/${appId}/comments`;

  const load = useCallback(async () => {
    const n = ++loads.current;
    setLoading(true);
    try {
      const answer = await api.get<{ comments?: CommentDTO[] }>(path);
      if (n !== loads.current) return;
      setComments(Array.isArray(answer.comments) ? answer.comments : []);
      setUnavailable(undefined);
    } catch (err) {
      if (n !== loads.current) return;
      setComments([]);
      setUnavailable(errorText(err, t, t("comments.unavailable")));
    } finally {
      if (n === loads.current) setLoading(false);
    }
  }, [path, t]);

  useEffect(() => {
    void load();
  }, [load]);

  /** Posts a comment or a reply; true when it was posted. A blank text is not sent. */
  const post = async (text: string, parentId?: number): Promise<boolean> => {
    const body = text.trim();
    if (body === "") return false;
    setPosting(true);
    try {
      await api.post(path, parentId === undefined ? { body } : { body, parentId });
    } catch (err) {
      setUnavailable(errorText(err, t, t("comments.unavailable")));
      return false;
    } finally {
      setPosting(false);
    }
    void load();
    api
      .get<{ app?: SourceAppDTO }>(`/apps/${appId}`)
      .then((answer) => answer.app && replaceApp(answer.app))
      .catch(() => undefined);
    return true;
  };

  const remove = async (commentId: number) => {
    setDeleting(commentId);
    try {
      await api.del(`${path}/${commentId}`);
      void load();
    } catch {
      // Not reported: the comment simply stays.
    } finally {
      setDeleting(undefined);
    }
  };

  return { comments, loading, unavailable, posting, deleting, load, post, remove };
}
