import { Button, Group, Textarea } from "@mantine/core";
import { IconSend } from "@tabler/icons-react";
import { useState } from "react";
import { useTranslation } from "react-i18next";

/** The message box. The text is sent as typed; a blank one is not sent, and a failed send keeps it. */
export function Composer({ onSend }: { onSend(body: string): Promise<boolean> }) {
  const { t } = useTranslation("messages");
  const [text, setText] = useState("");
  const [sending, setSending] = useState(false);
  const blank = text.trim() === "";

  const send = async () => {
    if (blank || sending) return;
    setSending(true);
    try {
      if (await onSend(text)) setText("");
    } finally {
      setSending(false);
    }
  };

  return (
    <Group gap="xs" align="flex-end" wrap="nowrap">
      <Textarea
        aria-label={t("composer")}
        placeholder={t("composerPlaceholder")}
        value={text}
        onChange={(e) => setText(e.currentTarget.value)}
        onKeyDown={(e) => {
          if (e.key === "Enter" && (e.ctrlKey || e.metaKey)) {
            e.preventDefault();
            void send();
          }
        }}
        autosize
        minRows={1}
        maxRows={5}
        style={{ flex: 1 }}
        data-testid="composer"
      />
      <Button onClick={() => void send()} disabled={blank} loading={sending} leftSection={<IconSend size={16} aria-hidden />}>
        {t("send")}
      </Button>
    </Group>
  );
}
