import { useQuery, useQueryClient } from "@tanstack/react-query";
import { type ReactNode, useCallback, useMemo, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { markCatalogueStale } from "../api/catalogue";
import { describeFailureText, errorText } from "../api/errorText";
import { reloadInstalled } from "../api/installed";
import { settingsKeys } from "../api/settings";
import type { UpdateQueueResultDTO } from "../api/types";
import { runUpdates, updateRunKeys, updateRunSnapshotQuery } from "../api/updateRun";
import { runTone } from "../rules/installed";
import { notify } from "../page/notify";
import { runStatusText } from "./runText";
import { type StartOptions, type UpdateRun, UpdateRunContext } from "./UpdateRunContext";

/**
 * Runs the page's update runs one at a time. While the POST runs, GET updates/run is polled for
 * snapshots. When the POST answers, polling stops, the result is announced and the installed
 * apps, the catalogue and the settings are loaded again.
 */
export function UpdateRunProvider({ children }: { children: ReactNode }) {
  const { t } = useTranslation();
  const client = useQueryClient();
  const [runNumber, setRunNumber] = useState(0);
  const [running, setRunning] = useState(false);
  const [final, setFinal] = useState<UpdateQueueResultDTO>();
  const [skipped, setSkipped] = useState(0);
  const going = useRef(false);

  const poll = useQuery(updateRunSnapshotQuery(runNumber, running));

  const announce = useCallback(
    (result: UpdateQueueResultDTO, skippedRows: number) => {
      const parts = [runStatusText(t, result.status)];
      if (result.error) parts.push(describeFailureText(result.error, t).message);
      const manual = skippedRows || result.passwordRequired || 0;
      if (manual > 0) parts.push(t("installed:summary.manual", { count: manual }));
      const message = parts.join(" · ");
      const tone = runTone(result.status);
      if (tone === "success") notify.success(message);
      else if (tone === "error") notify.error(message);
      else notify.info(message);
    },
    [t],
  );

  const start = useCallback(
    async (body: object, options: StartOptions = {}) => {
      if (going.current) {
        notify.info(t("installed:run.going"));
        return;
      }
      going.current = true;
      const skippedRows = options.skipped ?? 0;
      setSkipped(skippedRows);
      setFinal(undefined);
      setRunNumber((n) => n + 1);
      setRunning(true);
      let result: UpdateQueueResultDTO;
      try {
        const answer = await runUpdates(body);
        result =
          typeof answer.status === "string"
            ? answer
            : { ...answer, status: "failed", error: t("installed:run.failed") };
      } catch (err) {
        result = { status: "failed", error: errorText(err, t, t("installed:run.failed")) };
      }
      void client.cancelQueries({ queryKey: updateRunKeys.all });
      setFinal(result);
      setRunning(false);
      going.current = false;
      announce(result, skippedRows);
      markCatalogueStale({ eager: true });
      await Promise.all([
        reloadInstalled(client),
        client.refetchQueries({ queryKey: settingsKeys.current, exact: true }),
      ]);
    },
    [announce, client, t],
  );

  const value = useMemo<UpdateRun>(
    () => ({ running, result: running ? poll.data : final, skipped, start }),
    [running, poll.data, final, skipped, start],
  );

  return <UpdateRunContext.Provider value={value}>{children}</UpdateRunContext.Provider>;
}
