import { Avatar, Box, Group, Paper, Skeleton, Stack, Text } from "@mantine/core";
import { memo, useEffect, useRef } from "react";
import { useTranslation } from "react-i18next";
import { useWindowedList } from "../components/useWindowedList";
import { currentLanguage } from "../i18n";
import { formatTime, safeUrl } from "../rules/format";
import type { ChatMessageDTO } from "./types";

const NONE: ChatMessageDTO[] = [];

/**
 * The selected conversation's messages, oldest first, kept scrolled to the newest. Only the
 * messages in and near view are rendered (useWindowedList), so a thread of any length opens and
 * takes a new message at once.
 */
export function MessageThread({ messages, failed }: { messages: ChatMessageDTO[] | undefined; failed: boolean }) {
  const { t } = useTranslation("messages");
  const viewport = useRef<HTMLDivElement>(null);
  const list = useWindowedList({
    items: messages ?? NONE,
    keyOf: (m) => m.id,
    scrollBox: () => viewport.current,
    estimate: 72,
  });
  const count = messages?.length ?? 0;
  const last = messages?.[count - 1]?.id;
  const { virtualizer } = list;
  useEffect(() => {
    if (count > 0) virtualizer.scrollToIndex(count - 1, { align: "end" });
  }, [virtualizer, last, count]);

  return (
    // The thread scrolls on its own: it takes the keyboard's focus so that its keys scroll it.
    <Box
      ref={viewport}
      style={{ flex: 1, minHeight: 0, overflowY: "auto" }}
      tabIndex={0}
      role="region"
      aria-label={t("title")}
      className="mantine-focus-auto"
    >
      {!messages && failed ? (
        <Text c="dimmed" size="sm" p="md" ta="center">
          {t("loadMessagesFailed")}
        </Text>
      ) : !messages ? (
        <Stack gap="sm" aria-busy="true" p="xs">
          <Skeleton height={48} width="60%" />
          <Skeleton height={48} width="50%" ml="auto" />
        </Stack>
      ) : messages.length === 0 ? (
        <Text c="dimmed" size="sm" p="md" ta="center">
          {t("noMessages")}
        </Text>
      ) : (
        <Box component="ol" m={0} p={0} data-testid="messages" {...list.listProps} style={{ ...list.listProps.style, listStyle: "none" }}>
          {list.rows.map((row) => (
            <Box component="li" key={row.key} px="xs" py={6} {...list.rowProps(row)}>
              <Message message={messages[row.index]} />
            </Box>
          ))}
        </Box>
      )}
    </Box>
  );
}

// A message the source sent again unchanged keeps its row as it is.
const Message = memo(function Message({ message: m }: { message: ChatMessageDTO }) {
  const { t } = useTranslation("messages");
  const sender = m.isMine ? t("me") : m.senderName || "";
  return (
    <Group
      gap="xs"
      align="flex-start"
      wrap="nowrap"
      style={{ flexDirection: m.isMine ? "row-reverse" : "row" }}
      data-testid="message"
      data-mine={m.isMine ? "true" : "false"}
    >
      <Avatar src={safeUrl(m.senderAvatarUrl)} name={sender} color="initials" radius="xl" size="sm" alt="" />
      <Stack gap={2} maw="75%" align={m.isMine ? "flex-end" : "flex-start"}>
        <Text size="xs" c="dimmed">
          {sender} · {formatTime(m.createdAt, currentLanguage())}
        </Text>
        <Paper
          px="sm"
          py={6}
          radius="md"
          bg={m.isMine ? "var(--mantine-primary-color-light)" : "var(--mantine-color-default-hover)"}
        >
          <Text size="sm" style={{ whiteSpace: "pre-wrap", overflowWrap: "anywhere" }}>
            {m.body ?? ""}
          </Text>
        </Paper>
      </Stack>
    </Group>
  );
});
