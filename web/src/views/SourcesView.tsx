import { Alert, Button, Group, Stack, Text, Title } from "@mantine/core";
import { IconPlus, IconRefresh } from "@tabler/icons-react";
import { lazy, Suspense, useState } from "react";
import { useTranslation } from "react-i18next";
import { useCatalogue } from "../api/useCatalogue";
import { errorText } from "../api/errorText";
import { syncAllCounts, syncAllSources, syncSource } from "../api/sources";
import { useSources } from "../api/useSources";
import type { SourceDTO, SyncAllResult } from "../api/types";
import { useShell } from "../page/ShellContext";
import { DeleteSourceDialog } from "../sources/DeleteSourceDialog";
import { Onboarding } from "../sources/Onboarding";
import { SourceRow } from "../sources/SourceRow";
import { useSourceOps } from "../sources/useSourceOps";

const AddSourceDialog = lazy(() => import("../sources/AddSourceDialog"));
const EditSourceDialog = lazy(() => import("../sources/EditSourceDialog"));

type Dialog = { kind: "add" } | { kind: "edit"; id: number } | { kind: "delete"; id: number } | null;
type SyncAllOutcome = { kind: "result"; result: SyncAllResult } | { kind: "error"; text: string } | undefined;

export default function SourcesView() {
  const { t } = useTranslation("sources");
  const shell = useShell();
  const { op, run } = useSourceOps();
  const [dialog, setDialog] = useState<Dialog>(null);
  const [addOpened, setAddOpened] = useState(false);
  const [syncAllOutcome, setSyncAllOutcome] = useState<SyncAllOutcome>();
  const [rowErrors, setRowErrors] = useState<Record<number, string>>({});
  const locked = op !== null;
  const { sources } = useSources();
  const { apps: catalogue } = useCatalogue();
  const dialogSource = dialog && dialog.kind !== "add" ? sources.find((s) => s.id === dialog.id) : undefined;

  const openAdd = () => {
    setAddOpened(true);
    setDialog({ kind: "add" });
  };

  const syncRow = async (source: SourceDTO) => {
    setRowErrors(({ [source.id]: _, ...rest }) => rest);
    try {
      await run({ kind: "sync", sourceId: source.id }, () => syncSource(source.id), {
        reloadOnFailure: true,
      });
    } catch (err) {
      setRowErrors((errors) => ({ ...errors, [source.id]: errorText(err, t, t("row.syncFailed")) }));
    }
  };

  const syncAll = async () => {
    setSyncAllOutcome(undefined);
    try {
      await run({ kind: "syncAll" }, syncAllSources, {
        reloadOnFailure: true,
        onSuccess: (answer) => setSyncAllOutcome({ kind: "result", result: syncAllCounts(answer) }),
      });
    } catch (err) {
      const text = errorText(err, t, t("common:errors.generic"));
      setSyncAllOutcome({ kind: "error", text });
      shell.notify.error(t("syncAllFailed", { error: text }));
    }
  };

  return (
    <Stack data-testid="sources-view">
      <Group justify="space-between" wrap="wrap">
        <div>
          <Title order={2}>{t("title")}</Title>
          <Text c="dimmed" size="sm">
            {t("subtitle")}
          </Text>
        </div>
        <Group gap="xs">
          <Button
            variant="light"
            leftSection={<IconRefresh size={16} aria-hidden />}
            onClick={() => void syncAll()}
            loading={op?.kind === "syncAll"}
            disabled={sources.length === 0 || (locked && op?.kind !== "syncAll")}
            data-testid="sources-sync-all"
          >
            {t("syncAll")}
          </Button>
          <Button leftSection={<IconPlus size={16} aria-hidden />} onClick={openAdd} disabled={locked} data-testid="sources-add">
            {t("add")}
          </Button>
        </Group>
      </Group>

      {syncAllOutcome?.kind === "error" && (
        <Alert color="red" variant="light" role="alert" data-testid="sync-all-error">
          {t("syncAllFailed", { error: syncAllOutcome.text })}
        </Alert>
      )}
      {syncAllOutcome?.kind === "result" && (
        <Alert color={syncAllOutcome.result.failed > 0 ? "yellow" : "green"} variant="light" data-testid="sync-all-result">
          {t("syncAllResult", syncAllOutcome.result)}
        </Alert>
      )}

      {sources.length === 0 ? (
        <Onboarding onAdd={openAdd} disabled={locked} />
      ) : (
        <Stack gap="sm" data-testid="sources-list">
          {sources.map((source) => (
            <SourceRow
              key={source.id}
              source={source}
              catalogue={catalogue}
              syncing={op?.kind === "sync" && op.sourceId === source.id}
              locked={locked}
              callError={rowErrors[source.id]}
              onSync={() => void syncRow(source)}
              onEdit={() => setDialog({ kind: "edit", id: source.id })}
              onDelete={() => setDialog({ kind: "delete", id: source.id })}
            />
          ))}
        </Stack>
      )}

      <Suspense fallback={null}>
        {addOpened && (
          <AddSourceDialog
            opened={dialog?.kind === "add"}
            running={op?.kind === "add"}
            run={run}
            onClose={() => setDialog(null)}
          />
        )}
        {dialog?.kind === "edit" && dialogSource && (
          <EditSourceDialog
            key={dialogSource.id}
            source={dialogSource}
            running={op?.kind === "edit"}
            run={run}
            onClose={() => setDialog(null)}
          />
        )}
      </Suspense>
      {dialog?.kind === "delete" && dialogSource && (
        <DeleteSourceDialog source={dialogSource} running={op?.kind === "delete"} run={run} onClose={() => setDialog(null)} />
      )}
    </Stack>
  );
}
