import { Badge, Button, Code, Group, Table, Text, VisuallyHidden } from "@mantine/core";
import { IconAlertCircle } from "@tabler/icons-react";
import { useTranslation } from "react-i18next";
import type { InstallHistoryDTO } from "../api/types";
import { currentLanguage } from "../i18n";
import { formatTime, shortChecksum } from "../rules/format";
import { openableApp } from "./openable";

interface Props {
  rows: InstallHistoryDTO[];
  apps: Map<string, number>;
  onOpen(appId: number): void;
}

export function HistoryTable({ rows, apps, onOpen }: Props) {
  const { t } = useTranslation("history");
  const lang = currentLanguage();
  return (
    <Table.ScrollContainer minWidth={960}>
      <Table striped highlightOnHover verticalSpacing="xs" data-testid="history-table">
        <Table.Thead>
          <Table.Tr>
            {(["result", "app", "packageId", "source", "version", "time", "sha256", "error"] as const).map((c) => (
              <Table.Th key={c}>{t(`columns.${c}`)}</Table.Th>
            ))}
            <Table.Th>
              <VisuallyHidden>{t("columns.actions")}</VisuallyHidden>
            </Table.Th>
          </Table.Tr>
        </Table.Thead>
        <Table.Tbody>
          {rows.map((row) => {
            const appId = openableApp(apps, row.packageId);
            const ok = row.result === "SUCCESS";
            return (
              <Table.Tr key={row.id} data-testid="history-row">
                <Table.Td style={{ whiteSpace: "nowrap" }}>
                  <Badge color={ok ? "green" : "red"} variant="light" miw="max-content">
                    {t(`result.${row.result}`, { defaultValue: row.result })}
                  </Badge>
                </Table.Td>
                <Table.Td>
                  <Text size="sm" fw={500}>
                    {row.appName}
                  </Text>
                </Table.Td>
                <Table.Td>
                  <Text size="sm" ff="monospace" style={{ overflowWrap: "break-word" }}>
                    {row.packageId}
                  </Text>
                </Table.Td>
                <Table.Td>{row.sourceName ?? ""}</Table.Td>
                <Table.Td>{row.version ?? ""}</Table.Td>
                <Table.Td style={{ whiteSpace: "nowrap" }}>{formatTime(row.createdAt, lang)}</Table.Td>
                <Table.Td>{row.sha256 ? <Code title={row.sha256}>{shortChecksum(row.sha256)}</Code> : ""}</Table.Td>
                <Table.Td maw={280}>
                  {row.error ? (
                    <Group gap={4} wrap="nowrap" align="flex-start">
                      <IconAlertCircle size={16} color="var(--mantine-color-red-6)" aria-hidden style={{ flexShrink: 0, marginTop: 2 }} />
                      <Text size="sm" style={{ overflowWrap: "break-word" }}>
                        {row.error}
                      </Text>
                    </Group>
                  ) : (
                    ""
                  )}
                </Table.Td>
                <Table.Td>
                  {appId !== undefined && (
                    <Button
                      size="compact-sm"
                      variant="light"
                      onClick={() => onOpen(appId)}
                      aria-label={t("openAppLabel", { name: row.appName || row.packageId })}
                    >
                      {t("openApp")}
                    </Button>
                  )}
                </Table.Td>
              </Table.Tr>
            );
          })}
        </Table.Tbody>
      </Table>
    </Table.ScrollContainer>
  );
}
