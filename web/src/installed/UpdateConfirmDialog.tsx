import { Button, Group, List, Stack, Text, Title } from "@mantine/core";
import { IconLock } from "@tabler/icons-react";
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import type { SourceDTO } from "../api/types";
import {
  type CandidateChoice,
  type InstalledRow,
  type MirrorOverride,
  defaultMirrorOverrides,
  mirrorChoices,
} from "../rules/installed";
import { MirrorChoice } from "./MirrorChoice";
import { Dialog } from "../components/Dialog";

function rowTitle(row: InstalledRow): string {
  return row.installed.title?.trim() || row.app?.name || row.installed.appid;
}

/** Lists the updates of Update all and the skipped rows, and lets each source's mirrors change. */
export function UpdateConfirmDialog({
  opened,
  onClose,
  choice,
  updates,
  sources,
  onConfirm,
}: {
  opened: boolean;
  onClose(): void;
  choice: CandidateChoice;
  updates: InstalledRow[];
  sources: SourceDTO[];
  onConfirm(overrides: MirrorOverride[]): void;
}) {
  const { t } = useTranslation("installed");
  const [overrides, setOverrides] = useState<MirrorOverride[]>([]);
  useEffect(() => {
    if (opened) setOverrides(defaultMirrorOverrides(updates, sources));
    // Preselected each time the dialog opens.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [opened]);

  const change = (sourceId: number, patch: Partial<MirrorOverride>) =>
    setOverrides((list) => list.map((o) => (o.sourceId === sourceId ? { ...o, ...patch } : o)));
  const withChoices = overrides.filter((o) => {
    const source = sources.find((s) => s.id === o.sourceId);
    return mirrorChoices(source, "download").length + mirrorChoices(source, "raw").length > 0;
  });

  return (
    <Dialog
      opened={opened}
      onClose={onClose}
      title={t("confirm.title")}
      size="lg"
    >
      <Stack gap="md">
        <div>
          <Text>{t("confirm.intro", { count: choice.candidates.length })}</Text>
          <List size="sm" mt="xs" data-testid="confirm-updates">
            {choice.queued.map((row, i) => (
              <List.Item key={`${row.installed.appid}:${i}`}>
                <Text span fw={600} inherit>
                  {rowTitle(row)}
                </Text>{" "}
                {row.installed.version} → {row.targetVersion}
              </List.Item>
            ))}
          </List>
        </div>
        {choice.skipped.length > 0 && (
          <div>
            <Group gap="xs" wrap="nowrap">
              <IconLock size={18} color="var(--mantine-color-orange-6)" aria-hidden />
              <Text fw={600} data-testid="confirm-skipped">
                {t("confirm.skipped", { count: choice.skipped.length })}
              </Text>
            </Group>
            <List size="sm" mt="xs">
              {choice.skipped.map((row, i) => (
                <List.Item key={`${row.installed.appid}:${i}`}>
                  {rowTitle(row)} ({row.installed.version} → {row.targetVersion})
                </List.Item>
              ))}
            </List>
          </div>
        )}
        {withChoices.length > 0 && (
          <Stack gap="sm">
            <Title order={3} size="h5">
              {t("confirm.mirrors")}
            </Title>
            {withChoices.map((o) => {
              const source = sources.find((s) => s.id === o.sourceId);
              return (
                <Stack
                  key={o.sourceId}
                  gap="xs"
                  role="group"
                  aria-label={t("confirm.mirrorsOf", { source: source?.name ?? o.sourceId })}
                >
                  <Text size="sm" fw={600}>
                    {t("confirm.mirrorsOf", { source: source?.name ?? o.sourceId })}
                  </Text>
                  <MirrorChoice
                    source={source}
                    kind="download"
                    value={o.downloadMirrorId}
                    onChange={(v) => change(o.sourceId, { downloadMirrorId: v })}
                  />
                  <MirrorChoice
                    source={source}
                    kind="raw"
                    value={o.rawMirrorId}
                    onChange={(v) => change(o.sourceId, { rawMirrorId: v })}
                  />
                </Stack>
              );
            })}
          </Stack>
        )}
        <Group justify="flex-end">
          <Button variant="default" onClick={onClose}>
            {t("common:actions.cancel")}
          </Button>
          <Button disabled={choice.candidates.length === 0} onClick={() => onConfirm(overrides)}>
            {t("confirm.start")}
          </Button>
        </Group>
      </Stack>
    </Dialog>
  );
}
