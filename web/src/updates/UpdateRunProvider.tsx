import { useQuery, useQueryClient } from "@tanstack/react-query";
import { type ReactNode, useCallback, useEffect, useMemo, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { api } from "../api/client";
import { errorText } from "../api/errorText";
import type { UpdateQueueResultDTO } from "../api/types";
import { runTone } from "../rules/installed";
import { useShell } from "../shell/ShellContext";
import { runStatusText } from "./runText";
import { type StartOptions, type UpdateRun, UpdateRunContext } from "./UpdateRunContext";

const POLL_KEY = "updateRun";
const POLL_INTERVAL_MS = 800;

/**
 * Runs the page's update runs one at a time. The POST runs the whole queue within the request;
 * while it goes, GET updates/run is polled for snapshots (failed polls, such as the 404 before
 * the run is registered, are ignored). When the POST answers, polling stops, the result is
 * announced and the installed apps, the catalogue and the settings are loaded again.
 */
export function UpdateRunProvider({ children }: { children: ReactNode }) {
  const { t } = useTranslation();
  const shell = useShell();
  const queryClient = useQueryClient();
  const [runNumber, setRunNumber] = useState(0);
  const [running, setRunning] = useState(false);
  const [final, setFinal] = useState<UpdateQueueResultDTO>();
  const [skipped, setSkipped] = useState(0);
  const going = useRef(false);
  const shellRef = useRef(shell);
  useEffect(() => {
    shellRef.current = shell;
  }, [shell]);

  const poll = useQuery({
    queryKey: [POLL_KEY, runNumber],
    queryFn: ({ signal }) => api.get<UpdateQueueResultDTO>("/updates/run", undefined, signal),
    enabled: running,
    refetchInterval: running ? POLL_INTERVAL_MS : false,
    refetchIntervalInBackground: true,
    retry: false,
    staleTime: 0,
    gcTime: 0,
  });

  const announce = useCallback(
    (result: UpdateQueueResultDTO, skippedRows: number) => {
      const parts = [runStatusText(t, result.status)];
      if (result.error) parts.push(result.error);
      const manual = skippedRows || result.passwordRequired || 0;
      if (manual > 0) parts.push(t("installed:summary.manual", { count: manual }));
      const message = parts.join(" · ");
      const tone = runTone(result.status);
      const notify = shellRef.current.notify;
      if (tone === "success") notify.success(message);
      else if (tone === "error") notify.error(message);
      else notify.info(message);
    },
    [t],
  );

  const start = useCallback(
    async (body: object, options: StartOptions = {}) => {
      if (going.current) {
        shellRef.current.notify.info(t("installed:run.going"));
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
        const answer = await api.post<UpdateQueueResultDTO>("/updates/run", body);
        result =
          typeof answer.status === "string"
            ? answer
            : { ...answer, status: "failed", error: t("installed:run.failed") };
      } catch (err) {
        result = { status: "failed", error: errorText(err, t, t("installed:run.failed")) };
      }
      void queryClient.cancelQueries({ queryKey: [POLL_KEY] });
      setFinal(result);
      setRunning(false);
      going.current = false;
      announce(result, skippedRows);
      const s = shellRef.current;
      s.reloadCatalogue({ now: true });
      await Promise.all([
        s.loadInstalled({ quiet: true }),
        s.loadSettings().catch(() => undefined),
      ]);
    },
    [announce, queryClient, t],
  );

  const value = useMemo<UpdateRun>(
    () => ({ running, result: running ? poll.data : final, skipped, start }),
    [running, poll.data, final, skipped, start],
  );

  return <UpdateRunContext.Provider value={value}>{children}</UpdateRunContext.Provider>;
}
