import { Badge, Button, Code, Group, Paper, Stack, Table, Text, VisuallyHidden } from "@mantine/core";
import { IconAlertCircle } from "@tabler/icons-react";
import type { ReactNode } from "react";
import { useTranslation } from "react-i18next";
import type { InstallHistoryDTO, SourceAppDTO } from "../api/types";
import { CardFact, useNarrowList } from "../components/CardList";
import { useLanguage } from "../i18n";
import { formatTime, shortChecksum } from "../rules/format";
import { openableApp } from "./openable";

interface Props {
  rows: InstallHistoryDTO[];
  apps: Map<string, SourceAppDTO>;
  onOpen(app: SourceAppDTO): void;
}

const COLUMNS = ["result", "app", "packageId", "source", "version", "time", "sha256", "error"] as const;

/** The history rows: a table that fits the main area, or one card per row on narrow screens. */
export function HistoryTable({ rows, apps, onOpen }: Props) {
  const narrow = useNarrowList();
  return narrow ? <HistoryCards rows={rows} apps={apps} onOpen={onOpen} /> : <HistoryRows rows={rows} apps={apps} onOpen={onOpen} />;
}

function useRowParts(row: InstallHistoryDTO, apps: Map<string, SourceAppDTO>, onOpen: (app: SourceAppDTO) => void) {
  const { t } = useTranslation("history");
  const lang = useLanguage();
  const app = openableApp(apps, row.packageId);
  const ok = row.result === "SUCCESS";
  const result = (
    <Badge color={ok ? "green" : "red"} variant="light" miw="max-content">
      {t(`result.${row.result}`, { defaultValue: row.result })}
    </Badge>
  );
  const error: ReactNode = row.error ? (
    <Group gap={4} wrap="nowrap" align="flex-start">
      <IconAlertCircle size={16} color="var(--mantine-color-red-6)" aria-hidden style={{ flexShrink: 0, marginTop: 2 }} />
      <Text size="sm" style={{ overflowWrap: "anywhere" }}>
        {row.error}
      </Text>
    </Group>
  ) : null;
  const open =
    app !== undefined ? (
      <Button
        size="compact-sm"
        variant="light"
        onClick={() => onOpen(app)}
        aria-label={t("openAppLabel", { name: row.appName || row.packageId })}
      >
        {t("openApp")}
      </Button>
    ) : null;
  const sha = row.sha256 ? <Code title={row.sha256}>{shortChecksum(row.sha256)}</Code> : null;
  return { result, error, open, sha, time: formatTime(row.createdAt, lang) };
}

function HistoryRows({ rows, apps, onOpen }: Props) {
  const { t } = useTranslation("history");
  return (
    <Table striped highlightOnHover verticalSpacing="xs" layout="fixed" data-testid="history-table">
      <colgroup>
        <col style={{ width: "6rem" }} />
        <col />
        <col />
        <col style={{ width: "8%" }} />
        <col style={{ width: "7%" }} />
        <col style={{ width: "7.5rem" }} />
        <col style={{ width: "10.5rem" }} />
        <col />
        <col style={{ width: "7rem" }} />
      </colgroup>
      <Table.Thead>
        <Table.Tr>
          {COLUMNS.map((c) => (
            <Table.Th key={c}>{t(`columns.${c}`)}</Table.Th>
          ))}
          <Table.Th>
            <VisuallyHidden>{t("columns.actions")}</VisuallyHidden>
          </Table.Th>
        </Table.Tr>
      </Table.Thead>
      <Table.Tbody>
        {rows.map((row) => (
          <HistoryRow key={row.id} row={row} apps={apps} onOpen={onOpen} />
        ))}
      </Table.Tbody>
    </Table>
  );
}

function HistoryRow({ row, apps, onOpen }: Pick<Props, "apps" | "onOpen"> & { row: InstallHistoryDTO }) {
  const parts = useRowParts(row, apps, onOpen);
  const wrap = { overflowWrap: "anywhere" } as const;
  return (
    <Table.Tr data-testid="history-row">
      <Table.Td>{parts.result}</Table.Td>
      {/* Names in their narrow columns: three lines at most, whole in the title. */}
      <Table.Td style={wrap}>
        <Text size="sm" fw={500} inherit lineClamp={3} title={row.appName}>
          {row.appName}
        </Text>
      </Table.Td>
      <Table.Td style={wrap}>
        <Text size="sm" ff="monospace">
          {row.packageId}
        </Text>
      </Table.Td>
      <Table.Td style={wrap}>
        <Text size="sm" inherit lineClamp={3} title={row.sourceName ?? ""}>
          {row.sourceName ?? ""}
        </Text>
      </Table.Td>
      <Table.Td style={wrap}>{row.version ?? ""}</Table.Td>
      <Table.Td>{parts.time}</Table.Td>
      <Table.Td>{parts.sha}</Table.Td>
      <Table.Td>{parts.error}</Table.Td>
      <Table.Td>{parts.open}</Table.Td>
    </Table.Tr>
  );
}

function HistoryCards({ rows, apps, onOpen }: Props) {
  return (
    <Stack gap="xs" component="ul" m={0} p={0} style={{ listStyle: "none" }} data-testid="history-table">
      {rows.map((row) => (
        <HistoryCard key={row.id} row={row} apps={apps} onOpen={onOpen} />
      ))}
    </Stack>
  );
}

function HistoryCard({ row, apps, onOpen }: Pick<Props, "apps" | "onOpen"> & { row: InstallHistoryDTO }) {
  const { t } = useTranslation("history");
  const parts = useRowParts(row, apps, onOpen);
  return (
    <Paper component="li" withBorder radius="sm" p="sm" data-testid="history-row">
      <Stack gap={4}>
        <Group justify="space-between" wrap="nowrap" align="flex-start" gap="xs">
          <Group gap="xs" wrap="nowrap" align="flex-start" style={{ minWidth: 0 }}>
            {parts.result}
            <Text size="sm" fw={600} style={{ overflowWrap: "anywhere", minWidth: 0 }}>
              {row.appName}
            </Text>
          </Group>
          <Text size="xs" c="dimmed" style={{ flexShrink: 0 }}>
            {parts.time}
          </Text>
        </Group>
        <CardFact label={t("columns.packageId")}>{row.packageId}</CardFact>
        <CardFact label={t("columns.source")}>{row.sourceName}</CardFact>
        <CardFact label={t("columns.version")}>{row.version}</CardFact>
        <CardFact label={t("columns.sha256")}>{parts.sha}</CardFact>
        {parts.error}
        {parts.open && <Group justify="flex-end">{parts.open}</Group>}
      </Stack>
    </Paper>
  );
}
