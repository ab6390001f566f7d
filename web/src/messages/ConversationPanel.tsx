import { ActionIcon, Group, Paper, Stack, Text, Title } from "@mantine/core";
import { IconArrowLeft } from "@tabler/icons-react";
import { useTranslation } from "react-i18next";
import { ClearConversation } from "./ClearConversation";
import { Composer } from "./Composer";
import { conversationName } from "./conversationName";
import { MessageThread } from "./MessageThread";
import type { ChatMessageDTO, TaggedConversation } from "./types";

interface Props {
  conversation: TaggedConversation | undefined;
  messages: ChatMessageDTO[] | undefined;
  messagesFailed: boolean;
  onBack(): void;
  onSend(body: string): Promise<boolean>;
  onClear(): Promise<boolean>;
}

/** The selected conversation: its heading, its messages and the composer. */
export function ConversationPanel({ conversation, messages, messagesFailed, onBack, onSend, onClear }: Props) {
  const { t } = useTranslation("messages");
  const name = conversation ? conversationName(conversation, t) : "";
  const where = conversation ? [conversation.sourceName, conversation.appName].filter(Boolean).join(" · ") : "";
  return (
    <Paper withBorder radius="md" p="sm" h="100%" data-testid="conversation-panel">
      <Stack gap="sm" h="100%">
        <Group justify="space-between" wrap="nowrap">
          <Group gap="xs" wrap="nowrap" style={{ minWidth: 0 }}>
            <ActionIcon variant="subtle" hiddenFrom="md" onClick={onBack} aria-label={t("back")}>
              <IconArrowLeft size={18} aria-hidden />
            </ActionIcon>
            <Stack gap={0} style={{ minWidth: 0 }}>
              <Title order={3} size="h5" lineClamp={1} title={name}>
                {name}
              </Title>
              {where && (
                <Text size="xs" c="dimmed" truncate title={where}>
                  {where}
                </Text>
              )}
            </Stack>
          </Group>
          <ClearConversation name={name} onClear={onClear} />
        </Group>
        <MessageThread messages={messages} failed={messagesFailed} />
        <Composer onSend={onSend} />
      </Stack>
    </Paper>
  );
}
