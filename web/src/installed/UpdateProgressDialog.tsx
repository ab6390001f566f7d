import { Button, Group, Stack, Text } from "@mantine/core";
import { useTranslation } from "react-i18next";
import { useUpdateRun } from "../updates/UpdateRunContext";
import { RunDetails } from "./RunDetails";
import { RunOutcome } from "./RunOutcome";
import { Dialog } from "../components/Dialog";

/** The polled progress of the page's update run; it may be closed while the run goes on. */
export function UpdateProgressDialog({ opened, onClose }: { opened: boolean; onClose(): void }) {
  const { t } = useTranslation("installed");
  const run = useUpdateRun();
  return (
    <Dialog
      opened={opened}
      onClose={onClose}
      title={t("progress.title")}
      size="lg"
    >
      <Stack gap="md" data-testid="update-progress">
        {!run.running && run.result && (
          <RunOutcome result={run.result} skipped={run.skipped} notRun={run.notRun} />
        )}
        <RunDetails result={run.result} running={run.running} />
        {run.running && (
          <Text size="sm" c="dimmed">
            {t("progress.background")}
          </Text>
        )}
        <Group justify="flex-end">
          <Button variant="default" onClick={onClose}>
            {t("common:actions.close")}
          </Button>
        </Group>
      </Stack>
    </Dialog>
  );
}
