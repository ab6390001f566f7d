import { Avatar, Box, Button, Group, Stack, Text, VisuallyHidden } from "@mantine/core";
import { useTranslation } from "react-i18next";
import { currentLanguage } from "../i18n";
import type { CommentRow } from "../rules/detail";
import { formatTime, isolated } from "../rules/format";
import { CommentComposer } from "./CommentComposer";

interface Props {
  row: CommentRow;
  /** Replies are offered on comments (level 0) only; their answers list under them. */
  canReply: boolean;
  /** Its reply form is open. */
  replying: boolean;
  posting: boolean;
  deleting: number | undefined;
  /** Opens (the comment's id) or closes (undefined) a reply form. */
  onReplying(id: number | undefined): void;
  onReply(text: string, parentId: number): Promise<boolean>;
  onDelete(id: number): void;
}

/** The indentation of one level of replies, in pixels, and the line that marks it. */
const INDENT = 18;
const LINE = "2px solid var(--mantine-color-default-border)";

const nameOf = (username: string | undefined, anonymous: string) => username?.trim() || anonymous;

/**
 * One comment or reply of the comment list. A reply is indented by its level, with the line of
 * the comment it belongs to, and tells assistive technology whom it answers.
 */
export function CommentItem({
  row,
  canReply,
  replying,
  posting,
  deleting,
  onReplying,
  onReply,
  onDelete,
}: Props) {
  const { t } = useTranslation("detail");
  const { comment, level, answers } = row;
  const lang = currentLanguage();
  const name = nameOf(comment.username, t("comments.anonymous"));
  const reply = level > 0;
  return (
    <Box
      pt={reply ? "sm" : "md"}
      ml={reply ? (level - 1) * INDENT + 12 : 0}
      pl={reply ? "md" : 0}
      style={reply ? { borderLeft: LINE } : undefined}
    >
      <Group align="flex-start" wrap="nowrap" gap="sm">
        <Avatar size="sm" radius="xl" color="initials" name={name} aria-hidden />
        <Stack gap={4} style={{ flex: 1, minWidth: 0 }}>
          <Group gap="xs">
            {answers && (
              <VisuallyHidden>{t("comments.replyTo", { name: isolated(nameOf(answers.username, t("comments.anonymous"))) })}</VisuallyHidden>
            )}
            <Text size="sm" fw={600}>
              <bdi>{name}</bdi>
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
              <Button variant="subtle" size="compact-xs" onClick={() => onReplying(comment.id)}>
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
                aria-label={t("comments.deleteLabel", { name: isolated(name) })}
                onClick={() => onDelete(comment.id)}
              >
                {t("comments.delete")}
              </Button>
            )}
          </Group>
          {replying && (
            <CommentComposer
              label={t("comments.replyLabel", { name: isolated(name) })}
              submitLabel={t("comments.sendReply")}
              cancelLabel={t("comments.cancelReply")}
              busy={posting}
              autoFocus
              onCancel={() => onReplying(undefined)}
              onSubmit={async (text) => {
                const ok = await onReply(text, comment.id);
                if (ok) onReplying(undefined);
                return ok;
              }}
            />
          )}
        </Stack>
      </Group>
    </Box>
  );
}
