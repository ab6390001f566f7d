import { Avatar, Box, Group, Paper, Skeleton, Stack, Text } from "@mantine/core";
import { useEffect, useRef } from "react";
import { useTranslation } from "react-i18next";
import { currentLanguage } from "../i18n";
import { formatTime, safeUrl } from "../rules/format";
import type { ChatMessageDTO } from "./types";

/** The selected conversation's messages, oldest first, kept scrolled to the newest. */
export function MessageThread({ messages, failed }: { messages: ChatMessageDTO[] | undefined; failed: boolean }) {
  const { t } = useTranslation("messages");
  const viewport = useRef<HTMLDivElement>(null);
  const last = messages?.[messages.length - 1]?.id;
  useEffect(() => {
    const v = viewport.current;
    if (v) v.scrollTop = v.scrollHeight;
  }, [last, messages?.length]);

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
        <Stack gap="sm" p="xs" component="ol" m={0} style={{ listStyle: "none" }} data-testid="messages">
          {messages.map((m) => (
            <Box component="li" key={m.id}>
              <Message message={m} />
            </Box>
          ))}
        </Stack>
      )}
    </Box>
  );
}

function Message({ message: m }: { message: ChatMessageDTO }) {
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
}
