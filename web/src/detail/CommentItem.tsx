import { Avatar, Box, Button, Group, Stack, Text } from "@mantine/core";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { currentLanguage } from "../i18n";
import { formatTime } from "../rules/format";
import { CommentComposer } from "./CommentComposer";
import type { CommentDTO } from "./types";

interface Props {
  comment: CommentDTO;
  /** Replies are offered on top-level comments only; their answers list under them. */
  canReply: boolean;
  posting: boolean;
  deleting: number | undefined;
  onReply(text: string, parentId: number): Promise<boolean>;
  onDelete(id: number): void;
}

/** One comment with its replies. */
export function CommentItem({ comment, canReply, posting, deleting, onReply, onDelete }: Props) {
  const { t } = useTranslation("detail");
  const [replying, setReplying] = useState(false);
  const lang = currentLanguage();
  const name = comment.username?.trim() || t("comments.anonymous");
  const replies = comment.replies;
  return (
    <Box component="li" data-comment-id={comment.id} style={{ listStyle: "none" }}>
      <Group align="flex-start" wrap="nowrap" gap="sm">
        <Avatar size="sm" radius="xl" color="initials" name={name} aria-hidden />
        <Stack gap={4} style={{ flex: 1, minWidth: 0 }}>
          <Group gap="xs">
            <Text size="sm" fw={600}>
              {name}
            </Text>
            <Text size="xs" c="dimmed">
              {formatTime(comment.createdAt, lang)}
            </Text>
          </Group>
          <Text size="sm" style={{ whiteSpace: "pre-wrap", overflowWrap: "anywhere" }}>
            {comment.body}
          </Text>
          <Group gap="xs">
            {canReply && !replying && (
              <Button variant="subtle" size="compact-xs" onClick={() => setReplying(true)}>
                {t("comments.reply")}
              </Button>
            )}
            {comment.canDelete && (
              <Button
                variant="subtle"
                color="red"
                size="compact-xs"
                loading={deleting === comment.id}
                disabled={deleting !== undefined && deleting !== comment.id}
                aria-label={t("comments.deleteLabel", { name })}
                onClick={() => onDelete(comment.id)}
              >
                {t("comments.delete")}
              </Button>
            )}
          </Group>
          {replying && (
            <CommentComposer
              label={t("comments.replyLabel", { name })}
              submitLabel={t("comments.sendReply")}
              cancelLabel={t("comments.cancelReply")}
              busy={posting}
              autoFocus
              onCancel={() => setReplying(false)}
              onSubmit={async (text) => {
                const ok = await onReply(text, comment.id);
                if (ok) setReplying(false);
                return ok;
              }}
            />
          )}
          {replies.length > 0 && (
            <Stack
              component="ul"
              gap="sm"
              m={0}
              mt="xs"
              pl="md"
              aria-label={t("comments.replies", { count: replies.length })}
              style={{ borderLeft: "2px solid var(--mantine-color-default-border)" }}
            >
              {replies.map((r) => (
                <CommentItem
                  key={r.id}
                  comment={r}
                  canReply={false}
                  posting={posting}
                  deleting={deleting}
                  onReply={onReply}
                  onDelete={onDelete}
                />
              ))}
            </Stack>
          )}
        </Stack>
      </Group>
    </Box>
  );
}
