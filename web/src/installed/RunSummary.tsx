import { Button, Group, Paper, Stack, Title } from "@mantine/core";
import { useTranslation } from "react-i18next";
import { useUpdateRun } from "../updates/UpdateRunContext";
import { RunDetails } from "./RunDetails";
import { RunOutcome } from "./RunOutcome";

/** The page's update run in the view: its progress while it goes, then its last result. */
export function RunSummary({ onShowProgress }: { onShowProgress(): void }) {
  const { t } = useTranslation("installed");
  const run = useUpdateRun();
  if (!run.running && !run.result) return null;
  return (
    <Paper
      withBorder
      p="md"
      radius="md"
      component="section"
      aria-labelledby="installed-run"
      data-testid="run-summary"
    >
      <Stack gap="sm">
        <Group justify="space-between" wrap="wrap">
          <Title order={3} size="h4" id="installed-run">
            {run.running ? t("summary.running") : t("summary.title")}
          </Title>
          {run.running && (
            <Button variant="light" size="xs" onClick={onShowProgress}>
              {t("summary.show")}
            </Button>
          )}
        </Group>
        {!run.running && run.result && (
          <RunOutcome result={run.result} skipped={run.skipped} notRun={run.notRun} />
        )}
        <RunDetails result={run.result} running={run.running} />
      </Stack>
    </Paper>
  );
}
