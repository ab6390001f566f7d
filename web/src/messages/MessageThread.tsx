import { Avatar, Box, Group, Paper, Skeleton, Stack, Text } from "@mantine/core";
import { memo, useEffect, useRef } from "react";
import { useTranslation } from "react-i18next";
import { useWindowedList } from "../components/useWindowedList";
import { currentLanguage } from "../i18n";
import { formatTime, safeUrl } from "../rules/format";
import type { ChatMessageDTO } from "./types";

const NONE: ChatMessageDTO[] = [];

/**
 * The selected conversation's messages, oldest first. The thread opens at the newest and follows
 * new messages while the reader is at its end, or when the reader sent one; a reader of older
 * messages stays where they are. Only the messages in and near view are rendered
 * (useWindowedList), so a thread of any length opens and takes a new message at once.
 */
export function MessageThread({ messages, failed }: { messages: ChatMessageDTO[] | undefined; failed: boolean }) {
  const { t } = useTranslation("messages");
  const viewport = useRef<HTMLDivElement>(null);
  const items = messages ?? NONE;
  const list = useWindowedList({
    items,
    keyOf: (m) => m.id,
    scrollBox: () => viewport.current,
    estimate: 72,
    fromEnd: true,
  });
  const { virtualizer } = list;
  // The newest message the thread has shown: the first messages open it at the end, and a message
  // of the reader's own after it brings the reader there.
  const newest = useRef<number | undefined>(undefined);
  useEffect(() => {
    const count = items.length;
    if (count === 0) return;
    const before = newest.current;
    newest.current = items[count - 1].id;
    if (before === newest.current) return;
    // Searched from the end, where it usually is; when it is gone, nothing tells which are new.
    let at = before === undefined ? -1 : count - 1;
    while (at >= 0 && items[at].id !== before) at--;
    const sent = at >= 0 && items.slice(at + 1).some((m) => m.isMine);
    if (before === undefined || sent) virtualizer.scrollToIndex(count - 1, { align: "end" });
  }, [virtualizer, items]);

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
          <bdi>{sender}</bdi> · {formatTime(m.createdAt, currentLanguage())}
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
