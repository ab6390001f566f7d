import { Alert, Button, Group, Skeleton, Stack, Text, Title } from "@mantine/core";
import { IconRefresh } from "@tabler/icons-react";
import { useQueryClient } from "@tanstack/react-query";
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { useCatalogue } from "../api/useCatalogue";
import { describeError } from "../api/errorText";
import { FailureText } from "../components/FailureText";
import { reloadInstalled } from "../api/installed";
import { useInstalled, useRefreshInstalled } from "../api/useInstalled";
import { useSources } from "../api/useSources";
import { InstalledGroup } from "../installed/InstalledGroup";
import { ReadinessBar } from "../installed/ReadinessBar";
import { RunSummary } from "../installed/RunSummary";
import { UpdateConfirmDialog } from "../installed/UpdateConfirmDialog";
import { UpdateProgressDialog } from "../installed/UpdateProgressDialog";
import { useInstalledModel } from "../installed/useInstalledModel";
import type { MirrorOverride } from "../rules/installed";
import { useShell } from "../page/ShellContext";
import { useUpdateRun } from "../updates/UpdateRunContext";

export default function InstalledView() {
  const { t } = useTranslation("installed");
  const shell = useShell();
  const installed = useInstalled();
  const refreshInstalled = useRefreshInstalled();
  const catalogue = useCatalogue();
  const { sources } = useSources();
  const run = useUpdateRun();
  const { groups, choice, ready } = useInstalledModel();
  const [confirming, setConfirming] = useState(false);
  const [showProgress, setShowProgress] = useState(false);
  const client = useQueryClient();

  // Automatic updates and other devices change what is installed: opening the view loads the list
  // again, quietly, the list shown before staying until the answer (or joins the load under way).
  useEffect(() => {
    void reloadInstalled(client, { join: true });
  }, [client]);

  const status = installed.status;
  const loaded = status === "loaded";
  const total = groups.updates.length + groups.managed.length + groups.local.length;
  const canUpdate = loaded && choice.candidates.length > 0 && !run.running;

  const startUpdate = (overrides: MirrorOverride[]) => {
    setConfirming(false);
    setShowProgress(true);
    void run.start(
      { candidates: choice.candidates, mirrorOverrides: overrides },
      { skipped: choice.skipped.length },
    );
  };

  return (
    <Stack gap="md">
      <Group justify="space-between" wrap="wrap">
        <Title order={2}>{t("title")}</Title>
        <Group gap="xs">
          <Button
            variant="default"
            leftSection={<IconRefresh size={16} aria-hidden />}
            loading={status === "loading"}
            onClick={refreshInstalled}
          >
            {t("common:actions.refresh")}
          </Button>
          <Button disabled={!canUpdate} loading={run.running} onClick={() => setConfirming(true)}>
            {choice.candidates.length > 0
              ? t("updateAllCount", { count: choice.candidates.length })
              : t("updateAll")}
          </Button>
        </Group>
      </Group>

      <ReadinessBar
        ready={ready}
        groups={groups}
        listStatus={status}
        listRead={installed.read}
        catalogueStatus={catalogue.status}
        catalogueComplete={catalogue.complete}
      />
      <RunSummary onShowProgress={() => setShowProgress(true)} />

      {status === "failed" && (
        <Alert color="red" title={t("loadFailed")} data-testid="installed-error">
          <FailureText failure={describeError(installed.error, t, t("loadFailed"))} />
        </Alert>
      )}
      {(status === "idle" || status === "loading") && total === 0 && (
        <Stack gap="xs" aria-busy="true">
          <Skeleton height={64} />
          <Skeleton height={64} />
          <Skeleton height={64} />
        </Stack>
      )}
      {loaded && total === 0 && (
        <Stack align="flex-start" gap="xs">
          <Text c="dimmed">{t("empty")}</Text>
          <Button variant="light" onClick={() => shell.navigate("install")}>
            {t("openCatalogue")}
          </Button>
        </Stack>
      )}

      <InstalledGroup id="updates" title={t("groups.updates")} rows={groups.updates} />
      <InstalledGroup id="managed" title={t("groups.managed")} rows={groups.managed} />
      <InstalledGroup
        id="local"
        title={t("groups.local")}
        hint={t("groups.localHint")}
        rows={groups.local}
      />

      <UpdateConfirmDialog
        opened={confirming}
        onClose={() => setConfirming(false)}
        choice={choice}
        updates={groups.updates}
        sources={sources}
        onConfirm={startUpdate}
      />
      <UpdateProgressDialog opened={showProgress} onClose={() => setShowProgress(false)} />
    </Stack>
  );
}
