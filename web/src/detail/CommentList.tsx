import { Box } from "@mantine/core";
import { useMemo, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { useWindowedList } from "../components/useWindowedList";
import { commentRows } from "../rules/detail";
import { CommentItem } from "./CommentItem";
import type { CommentDTO } from "./types";

interface Props {
  comments: CommentDTO[];
  canReply: boolean;
  posting: boolean;
  deleting: number | undefined;
  onReply(text: string, parentId: number): Promise<boolean>;
  onDelete(id: number): void;
}

/**
 * The comments with their replies, each reply after the one it answers (commentRows), in a box
 * that scrolls on its own and takes the keyboard's focus for it. Only the rows in and near view are
 * rendered (useWindowedList): the one with an open reply form stays.
 */
export function CommentList({ comments, canReply, posting, deleting, onReply, onDelete }: Props) {
  const { t } = useTranslation("detail");
  const box = useRef<HTMLDivElement>(null);
  const rows = useMemo(() => commentRows(comments), [comments]);
  const [replyingTo, setReplyingTo] = useState<number>();
  const list = useWindowedList({
    items: rows,
    keyOf: (r) => r.comment.id,
    scrollBox: () => box.current,
    estimate: 96,
    pinned: replyingTo === undefined ? [] : [replyingTo],
  });
  return (
    <Box
      ref={box}
      style={{ maxHeight: "min(40rem, 70dvh)", overflowY: "auto" }}
      tabIndex={0}
      role="group"
      aria-label={t("comments.list")}
      className="mantine-focus-auto"
    >
      <Box component="ul" m={0} p={0} {...list.listProps} style={{ ...list.listProps.style, listStyle: "none" }}>
        {list.rows.map((v) => {
          const row = rows[v.index];
          return (
            <Box component="li" key={v.key} data-comment-id={row.comment.id} data-level={row.level} {...list.rowProps(v)}>
              <CommentItem
                row={row}
                canReply={canReply && row.level === 0}
                replying={replyingTo === row.comment.id}
                posting={posting}
                deleting={deleting}
                onReplying={setReplyingTo}
                onReply={onReply}
                onDelete={onDelete}
              />
            </Box>
          );
        })}
      </Box>
    </Box>
  );
}
