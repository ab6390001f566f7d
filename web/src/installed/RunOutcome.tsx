import { Alert, Text } from "@mantine/core";
import { useTranslation } from "react-i18next";
import { describeFailureText } from "../api/errorText";
import type { UpdateQueueResultDTO } from "../api/types";
import { FailureText } from "../components/FailureText";
import { runTone } from "../rules/installed";
import { notRunText, runStatusText } from "../updates/runText";

const TONE_COLORS = { success: "green", error: "red", neutral: "gray" } as const;

/**
 * A finished run's status (success as success, failed as error, others neutral) and notes: the
 * apps that need a manual install, and the confirmed updates that the run did not run.
 */
export function RunOutcome({
  result,
  skipped,
  notRun,
}: {
  result: UpdateQueueResultDTO;
  skipped: number;
  notRun: string[];
}) {
  const { t } = useTranslation("installed");
  const manual = skipped || result.passwordRequired || 0;
  return (
    <Alert
      color={TONE_COLORS[runTone(result.status)]}
      title={runStatusText(t, result.status)}
      data-testid="run-outcome"
      data-status={result.status}
    >
      {result.error && <FailureText failure={describeFailureText(result.error, t)} />}
      {manual > 0 && (
        <Text size="sm" data-testid="run-manual">
          {t("summary.manual", { count: manual })}
        </Text>
      )}
      {notRun.length > 0 && (
        <Text size="sm" data-testid="run-not-run">
          {notRunText(t, notRun)}
        </Text>
      )}
    </Alert>
  );
}
