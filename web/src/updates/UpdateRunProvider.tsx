import { useQuery, useQueryClient } from "@tanstack/react-query";
import { type ReactNode, useCallback, useMemo, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { markCatalogueStale } from "../api/catalogue";
import { describeFailureText, errorText } from "../api/errorText";
import { reloadInstalled } from "../api/installed";
import { settingsKeys } from "../api/settings";
import type { UpdateQueueResultDTO } from "../api/types";
import {
  type UpdateQueueRequest,
  runUpdateQueue,
  updateRunKeys,
  updateRunSnapshotQuery,
} from "../api/updateRun";
import { joinRunRounds, runTone } from "../rules/installed";
import { notify } from "../page/notify";
import { notRunText, runStatusText } from "./runText";
import { type StartOptions, type UpdateRun, UpdateRunContext } from "./UpdateRunContext";

/**
 * Runs the page's update runs one at a time. While the POST runs, GET updates/run is polled for
 * snapshots; while a second round runs for candidates the first left out, its snapshots follow the
 * first round's items. When the run is over, polling stops, the result is announced and the
 * installed apps, the catalogue and the settings are loaded again.
 */
export function UpdateRunProvider({ children }: { children: ReactNode }) {
  const { t } = useTranslation();
  const client = useQueryClient();
  const [runNumber, setRunNumber] = useState(0);
  const [running, setRunning] = useState(false);
  const [final, setFinal] = useState<UpdateQueueResultDTO>();
  const [skipped, setSkipped] = useState(0);
  const [notRun, setNotRun] = useState<string[]>([]);
  // The first round's result while a second round runs.
  const [earlier, setEarlier] = useState<UpdateQueueResultDTO>();
  const going = useRef(false);

  const poll = useQuery(updateRunSnapshotQuery(runNumber, running));

  const announce = useCallback(
    (result: UpdateQueueResultDTO, skippedRows: number, left: string[]) => {
      const parts = [runStatusText(t, result.status)];
      if (result.error) parts.push(describeFailureText(result.error, t).message);
      const manual = skippedRows || result.passwordRequired || 0;
      if (manual > 0) parts.push(t("installed:summary.manual", { count: manual }));
      if (left.length > 0) parts.push(notRunText(t, left));
      const message = parts.join(" · ");
      const tone = runTone(result.status);
      if (tone === "success") notify.success(message);
      else if (tone === "error") notify.error(message);
      else notify.info(message);
    },
    [t],
  );

  const start = useCallback(
    async (request: UpdateQueueRequest, options: StartOptions = {}) => {
      if (going.current) {
        notify.info(t("installed:run.going"));
        return;
      }
      going.current = true;
      const skippedRows = options.skipped ?? 0;
      setSkipped(skippedRows);
      setNotRun([]);
      setEarlier(undefined);
      setFinal(undefined);
      setRunNumber((n) => n + 1);
      setRunning(true);
      let result: UpdateQueueResultDTO;
      let left: string[] = [];
      try {
        const outcome = await runUpdateQueue(client, request, (first) => {
          // The second round's snapshots come under a key of their own.
          setEarlier(first);
          setRunNumber((n) => n + 1);
        });
        const answer = outcome.result;
        left = outcome.notRun;
        result =
          typeof answer.status !== "string"
            ? { ...answer, status: "failed", error: t("installed:run.failed") }
            : outcome.failure !== undefined
              ? { ...answer, error: errorText(outcome.failure, t, t("installed:run.failed")) }
              : answer;
      } catch (err) {
        result = { status: "failed", error: errorText(err, t, t("installed:run.failed")) };
      }
      void client.cancelQueries({ queryKey: updateRunKeys.all });
      setFinal(result);
      setNotRun(left);
      setEarlier(undefined);
      setRunning(false);
      going.current = false;
      announce(result, skippedRows, left);
      markCatalogueStale({ eager: true });
      await Promise.all([
        reloadInstalled(client),
        client.refetchQueries({ queryKey: settingsKeys.current, exact: true }),
      ]);
    },
    [announce, client, t],
  );

  const value = useMemo<UpdateRun>(() => {
    const progress = earlier ? joinRunRounds(earlier, poll.data, 0) : poll.data;
    return { running, result: running ? progress : final, skipped, notRun, start };
  }, [running, earlier, poll.data, final, skipped, notRun, start]);

  return <UpdateRunContext.Provider value={value}>{children}</UpdateRunContext.Provider>;
}
