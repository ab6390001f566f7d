import { Stack, Text } from "@mantine/core";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { errorText } from "../api/errorText";
import { deleteSource } from "../api/sources";
import type { SourceDTO } from "../api/types";
import { DialogFooter, SourceDialog } from "./SourceDialog";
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
      await run({ kind: "delete", sourceId: source.id }, () => deleteSource(source.id), {
        onSuccess: onClose,
      });
    } catch (err) {
      setError(errorText(err, t, t("errors.deleteFailed")));
    }
  };

  return (
    <SourceDialog running={running} onClose={close} title={t("deleteDialog.title")}>
      <Stack>
        <Text>{t("deleteDialog.body", { name: source.name })}</Text>
        <DialogFooter
          error={error}
          testId="delete"
          running={running}
          onCancel={close}
          submitLabel={t("deleteDialog.submit")}
          submitColor="red"
          onSubmit={() => void confirm()}
        />
      </Stack>
    </SourceDialog>
  );
}
