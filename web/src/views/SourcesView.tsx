import { Alert, Button, Group, Stack, Text, Title } from "@mantine/core";
import { IconPlus, IconRefresh } from "@tabler/icons-react";
import { lazy, Suspense, useState } from "react";
import { useTranslation } from "react-i18next";
import { useCatalogue } from "../api/useCatalogue";
import { useSources } from "../api/useSources";
import { DeleteSourceDialog } from "../sources/DeleteSourceDialog";
import { Onboarding } from "../sources/Onboarding";
import { SourceRow } from "../sources/SourceRow";
import { useSourceOps } from "../sources/useSourceOps";

const AddSourceDialog = lazy(() => import("../sources/AddSourceDialog"));
const EditSourceDialog = lazy(() => import("../sources/EditSourceDialog"));

type Dialog = { kind: "add" } | { kind: "edit"; id: number } | { kind: "delete"; id: number } | null;

const SYNC_ALL_COLORS = { success: "green", warning: "yellow", error: "red" } as const;

export default function SourcesView() {
  const { t } = useTranslation("sources");
  const { op, latest, run, syncRow, syncAll } = useSourceOps();
  const [dialog, setDialog] = useState<Dialog>(null);
  const [addOpened, setAddOpened] = useState(false);
  const locked = op !== null;
  const { sources } = useSources();
  const { apps: catalogue } = useCatalogue();
  const dialogSource = dialog && dialog.kind !== "add" ? sources.find((s) => s.id === dialog.id) : undefined;

  const openAdd = () => {
    setAddOpened(true);
    setDialog({ kind: "add" });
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

      {latest?.kind === "all" && (
        <Alert
          color={SYNC_ALL_COLORS[latest.tone]}
          variant="light"
          role={latest.tone === "error" ? "alert" : undefined}
          data-testid={latest.tone === "error" ? "sync-all-error" : "sync-all-result"}
        >
          {latest.text}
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
              callError={latest?.kind === "row" && latest.sourceId === source.id ? latest.failure : undefined}
              onSync={() => void syncRow(source.id)}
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
