import { Avatar, Badge, Box, Group, Paper, Skeleton, Stack, Text, UnstyledButton } from "@mantine/core";
import { memo, useRef } from "react";
import { useTranslation } from "react-i18next";
import { useWindowedList } from "../components/useWindowedList";
import { currentLanguage } from "../i18n";
import { formatTime, safeUrl } from "../rules/format";
import { conversationName } from "./conversationName";
import classes from "./MessagesLayout.module.css";
import type { TaggedConversation } from "./types";

interface Props {
  conversations: TaggedConversation[] | undefined;
  selectedKey: string | undefined;
  onSelect(key: string): void;
}

const NONE: TaggedConversation[] = [];

/**
 * The conversations, newest first, in a box that scrolls on its own: its rows take the list's
 * width, so that their times and unread counts stay in view. Only the rows in and near view are
 * rendered (useWindowedList), so that thousands of conversations open, change and are selected at
 * once.
 */
export function ConversationList({ conversations, selectedKey, onSelect }: Props) {
  const { t } = useTranslation("messages");
  const box = useRef<HTMLDivElement>(null);
  const list = useWindowedList({
    items: conversations ?? NONE,
    keyOf: (c) => c.key,
    scrollBox: () => box.current,
    estimate: 76,
  });
  return (
    <Box ref={box} className={classes.listRows}>
      {!conversations ? (
        <Stack gap="xs" aria-busy="true">
          {[0, 1, 2].map((i) => (
            <Skeleton key={i} height={64} />
          ))}
        </Stack>
      ) : conversations.length === 0 ? (
        <Text c="dimmed" size="sm" p="md" data-testid="no-conversations">
          {t("noConversations")}
        </Text>
      ) : (
        <Box component="ul" m={0} p={0} aria-label={t("conversations")} {...list.listProps} style={{ ...list.listProps.style, listStyle: "none" }}>
          {list.rows.map((row) => {
            const c = conversations[row.index];
            return (
              <Box component="li" key={row.key} pb={4} {...list.rowProps(row)}>
                <ConversationRow conversation={c} selected={c.key === selectedKey} onSelect={onSelect} />
              </Box>
            );
          })}
        </Box>
      )}
    </Box>
  );
}

// A conversation the source sent again unchanged keeps its row as it is.
const ConversationRow = memo(function ConversationRow({
  conversation: c,
  selected,
  onSelect,
}: {
  conversation: TaggedConversation;
  selected: boolean;
  onSelect(key: string): void;
}) {
  const { t } = useTranslation("messages");
  const name = conversationName(c, t);
  const unread = c.unreadCount ?? 0;
  const where = [c.sourceName, c.appName].filter(Boolean).join(" · ");
  return (
    <UnstyledButton
      w="100%"
      onClick={() => onSelect(c.key)}
      aria-current={selected ? "true" : undefined}
      data-testid="conversation"
      data-key={c.key}
    >
      <Paper
        p="xs"
        radius="sm"
        withBorder
        bg={selected ? "var(--mantine-primary-color-light)" : undefined}
        className={selected ? "store-selected" : undefined}
      >
        <Group gap="sm" wrap="nowrap" align="flex-start">
          <Avatar src={safeUrl(c.peer?.avatarUrl)} name={name} color="initials" radius="xl" size="md" alt="" />
          <Stack gap={0} style={{ flex: 1, minWidth: 0 }}>
            <Group justify="space-between" gap="xs" wrap="nowrap">
              <Text fw={unread > 0 ? 700 : 500} size="sm" truncate title={name} style={{ flex: 1, minWidth: 0 }}>
                {name}
              </Text>
              <Text size="xs" c="dimmed" style={{ flexShrink: 0 }}>
                {formatTime(c.lastMessageAt || c.updatedAt, currentLanguage())}
              </Text>
            </Group>
            {where && (
              <Text size="xs" c="dimmed" truncate title={where}>
                {where}
              </Text>
            )}
            <Group justify="space-between" gap="xs" wrap="nowrap">
              <Text size="sm" c="dimmed" truncate style={{ flex: 1, minWidth: 0 }}>
                {c.lastMessageBody ?? ""}
              </Text>
              {unread > 0 && (
                <Badge
                  size="sm"
                  circle={unread < 10}
                  style={{ flexShrink: 0 }}
                  aria-label={t("unread", { count: unread })}
                  data-testid="unread"
                >
                  {unread}
                </Badge>
              )}
            </Group>
          </Stack>
        </Group>
      </Paper>
    </UnstyledButton>
  );
});
