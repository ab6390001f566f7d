import { Button, Card, Group, Paper, Stack, Table, Text, Title } from "@mantine/core";
import type { ReactNode } from "react";
import { useTranslation } from "react-i18next";
import type { VersionDTO } from "../api/types";
import { CardFact, useNarrowList } from "../components/CardList";
import { currentLanguage } from "../i18n";
import { useInstall } from "../install/InstallContext";
import { versionAction } from "../rules/detail";
import { installCheck } from "../rules/install";
import { formatSize, formatTime, shortChecksum } from "../rules/format";
import { compareVersions } from "../rules/version";
import { TintBadge } from "./TintBadge";
import type { DetailPartProps } from "./types";

/**
 * Every listed version with its install (a rollback for versions older than the installed one):
 * a table, or one card per version on narrow screens, where five columns do not fit.
 */
export function VersionsTable({ app, installed }: DetailPartProps) {
  const { t } = useTranslation("detail");
  const narrow = useNarrowList();
  const rows = app.versions?.length ? app.versions : app.latestVersion ? [app.latestVersion] : [];
  const parts = (v: VersionDTO, i: number) => (
    <VersionParts key={`${v.version}-${i}`} app={app} installed={installed} version={v} index={i} narrow={narrow} />
  );
  let list: ReactNode;
  if (rows.length === 0) {
    list = (
      <Text c="dimmed" size="sm">
        {t("versions.empty")}
      </Text>
    );
  } else if (narrow) {
    list = (
      <Stack gap="xs" component="ul" m={0} p={0} style={{ listStyle: "none" }} data-testid="versions-table">
        {rows.map(parts)}
      </Stack>
    );
  } else {
    list = (
      <Table.ScrollContainer minWidth={560}>
        <Table verticalSpacing="xs" striped highlightOnHover data-testid="versions-table">
          <Table.Thead>
            <Table.Tr>
              <Table.Th>{t("versions.version")}</Table.Th>
              <Table.Th>{t("versions.published")}</Table.Th>
              <Table.Th>{t("versions.size")}</Table.Th>
              <Table.Th>{t("versions.sha256")}</Table.Th>
              <Table.Th>{t("versions.action")}</Table.Th>
            </Table.Tr>
          </Table.Thead>
          <Table.Tbody>{rows.map(parts)}</Table.Tbody>
        </Table>
      </Table.ScrollContainer>
    );
  }
  return (
    <Card withBorder padding="md">
      <Stack gap="sm">
        <Title order={3} size="h4">
          {t("versions.title")}
        </Title>
        {list}
      </Stack>
    </Card>
  );
}

interface VersionProps extends DetailPartProps {
  version: VersionDTO;
  index: number;
  narrow: boolean;
}

/** One version as a table row or as a card. */
function VersionParts({ app, installed, version: v, index, narrow }: VersionProps) {
  const { t } = useTranslation("detail");
  const flow = useInstall();
  const lang = currentLanguage();
  const action = versionAction(v.version, installed?.version);
  const isLatest = v.version === app.latestVersion?.version;
  const isInstalled = !!installed?.version && compareVersions(v.version, installed.version) === 0;
  const label = t(`versions.${action}`);
  // The row installs what the service finds by the row's text.
  const { blockers } = installCheck(app, v.version);
  const reasonId = `version-${index}-blocked`;

  const name = (
    <Group gap={6} wrap={narrow ? "wrap" : "nowrap"}>
      <Text size="sm" fw={narrow ? 600 : 500} style={{ overflowWrap: "anywhere" }}>
        {v.version}
      </Text>
      {isLatest && <TintBadge size="xs">{t("versions.latest")}</TintBadge>}
      {isInstalled && (
        <TintBadge size="xs" color="teal">
          {t("versions.installed")}
        </TintBadge>
      )}
    </Group>
  );
  const published = formatTime(v.publishedAt || v.createdAt, lang);
  const size = formatSize(v.size > 0 ? v.size : undefined);
  const sha = (
    <Text span size="xs" ff="monospace">
      {shortChecksum(v.sha256)}
    </Text>
  );
  const button = (
    <Button
      size="compact-sm"
      variant={action === "rollback" ? "light" : "default"}
      color={action === "rollback" ? "orange" : undefined}
      disabled={blockers.length > 0 || flow.running}
      aria-label={t("versions.actionLabel", { action: label, version: v.version })}
      aria-describedby={blockers.length > 0 ? reasonId : undefined}
      onClick={() => flow.install(app, v.version)}
    >
      {label}
    </Button>
  );
  const reason =
    blockers.length > 0 ? (
      <Text size="xs" c="dimmed" id={reasonId}>
        {t("readiness.blocked", { missing: blockers.map((b) => t(`readiness.${b}`)).join(", ") })}
      </Text>
    ) : null;

  if (!narrow) {
    return (
      <Table.Tr data-version={v.version}>
        <Table.Td>{name}</Table.Td>
        <Table.Td>{published}</Table.Td>
        <Table.Td>{size}</Table.Td>
        <Table.Td>{sha}</Table.Td>
        <Table.Td>
          {button}
          {reason}
        </Table.Td>
      </Table.Tr>
    );
  }
  return (
    <Paper component="li" withBorder radius="sm" p="sm" data-version={v.version}>
      <Stack gap={4}>
        <Group justify="space-between" wrap="nowrap" align="flex-start" gap="xs">
          <div style={{ minWidth: 0 }}>{name}</div>
          {button}
        </Group>
        <CardFact label={t("versions.published")}>{published}</CardFact>
        <CardFact label={t("versions.size")}>{size}</CardFact>
        <CardFact label={t("versions.sha256")}>{v.sha256 ? sha : null}</CardFact>
        {reason}
      </Stack>
    </Paper>
  );
}
