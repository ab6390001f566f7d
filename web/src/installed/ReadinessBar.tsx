import { Badge, Group, Paper, SimpleGrid, Text } from "@mantine/core";
import { UnknownFigure } from "../components/UnknownFigure";
import { useTranslation } from "react-i18next";
import type { InstalledGroups, Readiness } from "../rules/installed";
import type { CatalogueStatus } from "../api/useCatalogue";
import type { InstalledStatus } from "../api/useInstalled";

/**
 * What the view stands on (synced sources, installable apps, installed list) and its counts; a
 * count that rests on a list not read (yet) is shown as unknown, not as 0.
 */
export function ReadinessBar({
  ready,
  groups,
  listStatus,
  listRead,
  catalogueStatus,
  catalogueComplete,
}: {
  ready: Readiness;
  groups: InstalledGroups;
  listStatus: InstalledStatus;
  listRead: boolean;
  catalogueStatus: CatalogueStatus;
  catalogueComplete: boolean;
}) {
  const { t } = useTranslation("installed");
  const listText =
    listStatus === "loaded"
      ? t("readiness.listRead")
      : listStatus === "failed"
        ? t("readiness.listFailed")
        : t("readiness.listLoading");
  const listColor = listStatus === "loaded" ? "green" : listStatus === "failed" ? "red" : "gray";
  const total = groups.updates.length + groups.managed.length + groups.local.length;
  const matched = listRead && catalogueComplete;
  const counts: [string, number | undefined][] = [
    [t("counts.installed"), listRead ? total : undefined],
    [t("counts.updates"), matched ? groups.updates.length : undefined],
    [t("counts.managed"), matched ? groups.managed.length : undefined],
    [t("counts.local"), matched ? groups.local.length : undefined],
  ];
  return (
    <>
      <Group gap="xs" aria-label={t("readiness.label")} role="group">
        <Badge variant="dot" color={ready.syncedSources > 0 ? "green" : "gray"}>
          {t("readiness.sources", { synced: ready.syncedSources, total: ready.sources })}
        </Badge>
        {catalogueStatus === "loaded" || ready.installableApps > 0 ? (
          <Badge variant="dot" color={ready.installableApps > 0 ? "green" : "gray"}>
            {t("readiness.installable", { count: ready.installableApps })}
          </Badge>
        ) : (
          <Badge variant="dot" color={catalogueStatus === "failed" ? "red" : "gray"}>
            {catalogueStatus === "failed"
              ? t("readiness.catalogueFailed")
              : t("readiness.catalogueLoading")}
          </Badge>
        )}
        <Badge variant="dot" color={listColor}>
          {listText}
        </Badge>
      </Group>
      <SimpleGrid cols={{ base: 2, sm: 4 }} spacing="sm">
        {counts.map(([label, value]) => (
          <Paper key={label} withBorder p="sm" radius="md">
            <Text size="xs" tt="uppercase" fw={600}>
              {label}
            </Text>
            <Text fz="xl" fw={700}>
              {value ?? <UnknownFigure />}
            </Text>
          </Paper>
        ))}
      </SimpleGrid>
    </>
  );
}
