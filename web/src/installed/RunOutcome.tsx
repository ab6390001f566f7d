import { Alert, Text } from "@mantine/core";
import { useTranslation } from "react-i18next";
import { describeFailureText } from "../api/errorText";
import type { UpdateQueueResultDTO } from "../api/types";
import { FailureText } from "../components/FailureText";
import { runTone } from "../rules/installed";
import { runStatusText } from "../updates/runText";

const TONE_COLORS = { success: "green", error: "red", neutral: "gray" } as const;

/** A finished run's status (success as success, failed as error, others neutral) and notes. */
export function RunOutcome({ result, skipped }: { result: UpdateQueueResultDTO; skipped: number }) {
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
    </Alert>
  );
}
