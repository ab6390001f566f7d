import { Box, Button, Group, Paper, Text, Title } from "@mantine/core";
import { IconRefresh } from "@tabler/icons-react";
import { useQueryClient } from "@tanstack/react-query";
import { useCallback, useEffect, useMemo, useState } from "react";
import { useTranslation } from "react-i18next";
import { chatKeys, clearConversation, sendMessage } from "../api/chat";
import { errorText } from "../api/errorText";
import { useSources } from "../api/useSources";
import { ConversationList } from "../messages/ConversationList";
import classes from "../messages/MessagesLayout.module.css";
import { ConversationPanel } from "../messages/ConversationPanel";
import { takeRequestedConversation, useRequestedConversation } from "../messages/selection";
import { useConversations, useMessages } from "../messages/useChatQueries";
import { useChatEvents } from "../messages/useChatEvents";
import { useChatReloads } from "../messages/useChatReloads";
import { chatSources, conversationKey, parseConversationKey } from "../rules/chat";
import { useShell } from "../page/ShellContext";

export default function MessagesView() {
  const { t } = useTranslation("messages");
  const shell = useShell();
  const queryClient = useQueryClient();
  const { sources: all } = useSources();
  const sources = useMemo(() => chatSources(all), [all]);
  const conversations = useConversations(sources);
  const [selectedKey, setSelectedKey] = useState<string>();
  const messages = useMessages(selectedKey);
  const selected = conversations.data?.find((c) => c.key === selectedKey);

  const requested = useRequestedConversation();
  useEffect(() => {
    if (!requested) return;
    setSelectedKey(conversationKey(requested.sourceId, requested.conversationId));
    takeRequestedConversation(requested);
  }, [requested]);

  const { refetch: refetchConversations } = conversations;
  const { refetch: refetchMessages } = messages;
  const reload = useCallback(() => {
    void refetchConversations();
    if (selectedKey) void refetchMessages();
  }, [refetchConversations, refetchMessages, selectedKey]);

  // The Refresh button joins the loads under way (a double click is one press); a sent message
  // replaces them, since they may have started before it.
  const refresh = () => {
    void refetchConversations({ cancelRefetch: false });
    if (selectedKey) void refetchMessages({ cancelRefetch: false });
  };

  // An event is followed by a load of each list that begins after it (useChatReloads).
  const onChat = useChatReloads({
    conversations: { key: chatKeys.conversations(sources), refetch: refetchConversations },
    messages: selectedKey ? { key: chatKeys.messages(selectedKey), refetch: refetchMessages } : undefined,
  });
  const target = selectedKey ? parseConversationKey(selectedKey) : undefined;
  useChatEvents(
    sources.map((s) => s.id),
    target?.sourceId,
    onChat,
  );

  const send = async (body: string) => {
    if (!target || body.trim() === "") return false;
    try {
      await sendMessage(target, body);
      reload();
      return true;
    } catch (err) {
      shell.notify.error(errorText(err, t, t("sendFailed")));
      return false;
    }
  };

  const clear = async () => {
    if (!target || !selectedKey) return false;
    try {
      await clearConversation(target);
      queryClient.removeQueries({ queryKey: chatKeys.messages(selectedKey) });
      setSelectedKey(undefined);
      void refetchConversations();
      shell.notify.success(t("cleared"));
      return true;
    } catch (err) {
      shell.notify.error(errorText(err, t, t("clearFailed")));
      return false;
    }
  };

  return (
    <Box className={classes.view}>
      <Group justify="space-between">
        <Title order={2}>{t("title")}</Title>
        <Button
          variant="default"
          leftSection={<IconRefresh size={16} aria-hidden />}
          onClick={refresh}
          loading={conversations.isFetching || messages.isFetching}
        >
          {t("common:actions.refresh")}
        </Button>
      </Group>
      {/* On a phone either the list or the selected thread; from md on both side by side. */}
      <Box className={classes.columns}>
        <Paper
          withBorder
          radius="md"
          p="xs"
          className={classes.list}
          display={{ base: selectedKey ? "none" : "flex", md: "flex" }}
        >
          <Title order={3} size="h6" px={4} pb="xs">
            {t("conversations")}
          </Title>
          <ConversationList conversations={conversations.data} selectedKey={selectedKey} onSelect={setSelectedKey} />
        </Paper>
        <Box display={{ base: selectedKey ? "block" : "none", md: "block" }}>
          {selectedKey ? (
            <ConversationPanel
              key={selectedKey}
              conversation={selected}
              messages={messages.data}
              messagesFailed={messages.isError}
              onBack={() => setSelectedKey(undefined)}
              onSend={send}
              onClear={clear}
            />
          ) : (
            <Paper withBorder radius="md" h="100%" p="xl">
              <Text c="dimmed" ta="center" mt="xl">
                {t("chooseConversation")}
              </Text>
            </Paper>
          )}
        </Box>
      </Box>
    </Box>
  );
}
