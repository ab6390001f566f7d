import { Button, Card, Group, Stack, Table, Text, Title } from "@mantine/core";
import { useTranslation } from "react-i18next";
import { currentLanguage } from "../i18n";
import { useInstall } from "../install/InstallContext";
import { versionAction } from "../rules/detail";
import { installBlockers } from "../rules/install";
import { formatSize, formatTime, shortChecksum } from "../rules/format";
import { compareVersions } from "../rules/version";
import { TintBadge } from "./TintBadge";
import type { DetailPartProps } from "./types";

/** Every listed version with its install (a rollback for versions older than the installed one). */
export function VersionsTable({ app, installed }: DetailPartProps) {
  const { t } = useTranslation("detail");
  const flow = useInstall();
  const lang = currentLanguage();
  const rows = app.versions?.length ? app.versions : app.latestVersion ? [app.latestVersion] : [];
  return (
    <Card withBorder padding="md">
      <Stack gap="sm">
        <Title order={3} size="h4">
          {t("versions.title")}
        </Title>
        {rows.length === 0 ? (
          <Text c="dimmed" size="sm">
            {t("versions.empty")}
          </Text>
        ) : (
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
              <Table.Tbody>
                {rows.map((v, i) => {
                  const action = versionAction(v.version, installed?.version);
                  const isLatest = v.version === app.latestVersion?.version;
                  const isInstalled =
                    !!installed?.version && compareVersions(v.version, installed.version) === 0;
                  const label = t(`versions.${action}`);
                  const blockers = installBlockers(v);
                  const reasonId = `version-${i}-blocked`;
                  return (
                    <Table.Tr key={`${v.version}-${i}`} data-version={v.version}>
                      <Table.Td>
                        <Group gap={6} wrap="nowrap">
                          <Text size="sm" fw={500}>
                            {v.version}
                          </Text>
                          {isLatest && (
                            <TintBadge size="xs">
                              {t("versions.latest")}
                            </TintBadge>
                          )}
                          {isInstalled && (
                            <TintBadge size="xs" color="teal">
                              {t("versions.installed")}
                            </TintBadge>
                          )}
                        </Group>
                      </Table.Td>
                      <Table.Td>{formatTime(v.publishedAt || v.createdAt, lang)}</Table.Td>
                      <Table.Td>{formatSize(v.size > 0 ? v.size : undefined)}</Table.Td>
                      <Table.Td>
                        <Text size="xs" ff="monospace">
                          {shortChecksum(v.sha256)}
                        </Text>
                      </Table.Td>
                      <Table.Td>
                        <Button
                          size="compact-sm"
                          variant={action === "rollback" ? "light" : "default"}
                          color={action === "rollback" ? "orange" : undefined}
                          disabled={blockers.length > 0 || flow.running}
                          aria-label={t("versions.actionLabel", {
                            action: label,
                            version: v.version,
                          })}
                          aria-describedby={blockers.length > 0 ? reasonId : undefined}
                          onClick={() => flow.install(app, v.version)}
                        >
                          {label}
                        </Button>
                        {blockers.length > 0 && (
                          <Text size="xs" c="dimmed" id={reasonId}>
                            {t("readiness.blocked", {
                              missing: blockers.map((b) => t(`readiness.${b}`)).join(", "),
                            })}
                          </Text>
                        )}
                      </Table.Td>
                    </Table.Tr>
                  );
                })}
              </Table.Tbody>
            </Table>
          </Table.ScrollContainer>
        )}
      </Stack>
    </Card>
  );
}
