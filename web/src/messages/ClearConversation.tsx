import { Button, Group, Text } from "@mantine/core";
import { IconTrash } from "@tabler/icons-react";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { Dialog } from "../components/Dialog";
import { isolated } from "../rules/format";

/** Clear conversation, confirmed first; the dialog stays until the call ends. */
export function ClearConversation({ name, onClear }: { name: string; onClear(): Promise<boolean> }) {
  const { t } = useTranslation("messages");
  const [open, setOpen] = useState(false);
  const [busy, setBusy] = useState(false);
  const clear = async () => {
    setBusy(true);
    try {
      if (await onClear()) setOpen(false);
    } finally {
      setBusy(false);
    }
  };
  return (
    <>
      <Button
        variant="subtle"
        color="red"
        size="xs"
        leftSection={<IconTrash size={16} aria-hidden />}
        style={{ flexShrink: 0 }}
        onClick={() => setOpen(true)}
      >
        {t("clear")}
      </Button>
      <Dialog opened={open} onClose={() => !busy && setOpen(false)} title={t("clearTitle")} centered>
        <Text size="sm">{t("clearBody", { name: isolated(name) })}</Text>
        <Group justify="flex-end" mt="md">
          <Button variant="default" onClick={() => setOpen(false)} disabled={busy}>
            {t("common:actions.cancel")}
          </Button>
          <Button color="red" onClick={() => void clear()} loading={busy} data-testid="confirm-clear">
            {t("clear")}
          </Button>
        </Group>
      </Dialog>
    </>
  );
}
