import { useQueryClient } from "@tanstack/react-query";
import { useCallback, useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { describeError } from "../api/errorText";
import { FIRST_HISTORY_PAGE, showHistoryPage } from "../api/history";
import { installApp } from "../api/install";
import { reloadInstalled } from "../api/installed";
import { useSettings } from "../api/useSettings";
import { useSources } from "../api/useSources";
import type { SourceAppDTO, VersionDTO } from "../api/types";
import { sameApp } from "../rules/catalogue";
import { localized } from "../rules/localize";
import {
  downloadKind,
  installCheck,
  installBody,
  installOutcome,
  mirrorChoices,
  needsOptionsDialog,
  PLATFORM_INSTALL_MODE,
  preselectedMirror,
  type InstallOptions,
} from "../rules/install";
import { currentLanguage } from "../i18n";
import { useShell } from "../page/ShellContext";
import type { ActivityActions, InstallActivity, InstallQuestion } from "./types";

/** The install flow's state and steps; the provider renders the dialog and the panel from it. */
export function useInstallFlow() {
  const { t } = useTranslation("install");
  const shell = useShell();
  const client = useQueryClient();
  const { sources } = useSources();
  const { settings } = useSettings();
  const [activity, setActivity] = useState<InstallActivity>();
  const [question, setQuestion] = useState<InstallQuestion>();
  // Guards against a second install before the state of the first one has rendered.
  const runningRef = useRef(false);
  const attempts = useRef(0);
  const { notify } = shell;
  const loadHistory = useCallback(
    () => showHistoryPage(client, FIRST_HISTORY_PAGE).catch(() => undefined),
    [client],
  );

  const update = useCallback((attempt: number, change: Partial<InstallActivity>) => {
    setActivity((a) => (a && a.attempt === attempt ? { ...a, ...change } : a));
  }, []);

  const run = useCallback(
    async (app: SourceAppDTO, version: VersionDTO, options: InstallOptions) => {
      runningRef.current = true;
      const attempt = ++attempts.current;
      setActivity({ attempt, app, version, options, stage: "queued", status: "running" });
      try {
        update(attempt, { stage: "prepare" });
        const answer = await installApp(client, app, (current) => {
          // The app under the id it has now: the activity, its Retry and the cards follow it.
          update(attempt, { stage: "system", app: current });
          return installBody(current, version, options);
        });
        const outcome = installOutcome(answer);
        if (outcome === "failed") {
          const mode = typeof answer.mode === "string" ? answer.mode : "";
          const status = typeof answer.status === "string" ? answer.status : "";
          const detail = typeof answer.detail === "string" ? answer.detail : "";
          let message = mode ? t("badMode", { mode }) : t("noMode");
          // The platform ran the install and its task failed: its status, then its detail.
          if (mode === PLATFORM_INSTALL_MODE) {
            message = detail ? t("taskFailed", { status, detail }) : t("taskFailedBare", { status });
          }
          update(attempt, { stage: "result", status: "failed", outcome, failure: { message } });
          return;
        }
        update(attempt, { stage: "result", status: "success", outcome });
        if (outcome === "platform") {
          void reloadInstalled(client);
          void loadHistory();
        }
      } catch (err) {
        update(attempt, {
          stage: "result",
          status: "failed",
          outcome: "failed",
          failure: describeError(err, t, t("failedFallback")),
        });
      } finally {
        runningRef.current = false;
      }
    },
    [client, loadHistory, t, update],
  );

  const start = useCallback(
    (app: SourceAppDTO, requested: string | undefined, options: InstallOptions) => {
      if (runningRef.current) {
        notify.info(t("running"));
        return;
      }
      // The version that the service will install for what the page sends.
      const { version } = installCheck(app, requested);
      if (!version) {
        const name = localized(app.nameI18n, app.name, currentLanguage());
        notify.error(t("noVersion", { name }));
        return;
      }
      const source = sources.find((s) => s.id === app.sourceId);
      const kind = downloadKind(version);
      const choices = mirrorChoices(source, kind);
      if (needsOptionsDialog(app, options, choices.length)) {
        // A finished activity of an earlier install would take the form's place.
        setActivity((a) => (a && a.status !== "running" ? undefined : a));
        setQuestion({
          app,
          version,
          choices,
          preselectedMirror: preselectedMirror(source, kind, choices),
          options,
        });
        return;
      }
      void run(app, version, { ...options, mirrorId: options.mirrorId ?? "" });
    },
    [notify, run, sources, t],
  );

  const install = useCallback(
    (app: SourceAppDTO, version?: string) => start(app, version, {}),
    [start],
  );

  const confirm = useCallback(
    (password: string, mirrorId: string) => {
      if (!question) return;
      start(question.app, question.version.version, { password, mirrorId, confirmed: true });
    },
    [question, start],
  );

  const dismiss = () => {
    if (activity && question && sameApp(question.app, activity.app)) setQuestion(undefined);
    setActivity(undefined);
  };

  const actions: ActivityActions = {
    retry: () => {
      if (!activity || runningRef.current) return;
      void run(activity.app, activity.version, activity.options);
    },
    openHistory: () => {
      setQuestion(undefined);
      void loadHistory();
      shell.navigate("history");
    },
    dismiss,
  };

  // A success closes by itself after the settings' dismissal time; 0 keeps it open.
  const dismissSeconds = settings.installSuccessDismissSeconds;
  const succeeded = activity?.status === "success" ? activity : undefined;
  const succeededAttempt = succeeded?.attempt;
  const succeededApp = succeeded?.app;
  useEffect(() => {
    if (succeededAttempt === undefined || !succeededApp || !(dismissSeconds > 0)) return;
    const timer = window.setTimeout(() => {
      setActivity((a) => (a && a.attempt === succeededAttempt ? undefined : a));
      setQuestion((q) => (q && sameApp(q.app, succeededApp) ? undefined : q));
    }, dismissSeconds * 1000);
    return () => window.clearTimeout(timer);
  }, [succeededAttempt, succeededApp, dismissSeconds]);

  return {
    install,
    activity,
    question,
    confirm,
    closeQuestion: () => setQuestion(undefined),
    actions,
  };
}
