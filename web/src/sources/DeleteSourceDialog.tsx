import { Alert, Button, Group, Modal, Stack, Text } from "@mantine/core";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { api } from "../api/client";
import { errorText } from "../api/errorText";
import type { SourceDTO } from "../api/types";
import type { RunSourceOp } from "./useSourceOps";

interface Props {
  source: SourceDTO;
  running: boolean;
  run: RunSourceOp;
  onClose(): void;
}

export function DeleteSourceDialog({ source, running, run, onClose }: Props) {
  const { t } = useTranslation("sources");
  const [error, setError] = useState<string>();
  const close = () => {
    if (!running) onClose();
  };

  const confirm = async () => {
    setError(undefined);
    try {
      await run({ kind: "delete", sourceId: source.id }, () => api.del(`/sources/${source.id}`), {
        onSuccess: onClose,
      });
    } catch (err) {
      setError(errorText(err, t, t("errors.deleteFailed")));
    }
  };

  return (
    <Modal
      opened
      onClose={close}
      title={t("deleteDialog.title")}
      closeOnClickOutside={!running}
      closeOnEscape={!running}
      withCloseButton={!running}
      closeButtonProps={{ "aria-label": t("common:actions.close") }}
    >
      <Stack>
        <Text>{t("deleteDialog.body", { name: source.name })}</Text>
        {error && (
          <Alert color="red" variant="light" role="alert" data-testid="delete-error">
            {error}
          </Alert>
        )}
        <Group justify="flex-end">
          <Button variant="default" onClick={close} disabled={running}>
            {t("common:actions.cancel")}
          </Button>
          <Button color="red" loading={running} onClick={() => void confirm()} data-testid="delete-confirm">
            {t("deleteDialog.submit")}
          </Button>
        </Group>
      </Stack>
    </Modal>
  );
}
