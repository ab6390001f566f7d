import { Alert, Button, Card, Stack, Text, Title } from "@mantine/core";
import { IconAlertTriangle, IconCircleCheck, IconCircleX, IconRefresh } from "@tabler/icons-react";
import { useTranslation } from "react-i18next";
import { describeError } from "../api/errorText";
import { useInstalled, useRefreshInstalled } from "../api/useInstalled";
import { compareVersions } from "../rules/version";
import { installReadiness } from "../rules/detail";
import type { DetailPartProps } from "./types";

const LEVEL = {
  ready: { color: "green", Icon: IconCircleCheck },
  caution: { color: "yellow", Icon: IconAlertTriangle },
  blocked: { color: "red", Icon: IconCircleX },
} as const;

/** Whether the latest version can be installed, and what is installed now. */
export function ReadinessCard({ app, installed }: DetailPartProps) {
  const { t } = useTranslation("detail");
  const list = useInstalled();
  const refreshInstalled = useRefreshInstalled();
  const readiness = installReadiness(app);
  const { color, Icon } = LEVEL[readiness.level];
  const missing = readiness.missing.map((m) => t(`readiness.${m}`)).join(", ");
  const latest = app.latestVersion?.version;
  const installedError = describeError(list.error, t, t("common:errors.generic")).message;
  return (
    <Card withBorder padding="md">
      <Stack gap="sm">
        <Title order={3} size="h5">
          {t("readiness.title")}
        </Title>
        <Alert
          color={color}
          icon={<Icon size={18} aria-hidden />}
          data-readiness={readiness.level}
          p="xs"
        >
          <Text size="sm">{t(`readiness.${readiness.level}`, { missing })}</Text>
        </Alert>
        <Title order={3} size="h5">
          {t("installedState.title")}
        </Title>
        <Text size="sm" data-testid="installed-state">
          {list.status === "loading" && !installed
            ? t("installedState.loading")
            : list.status === "failed"
              ? t("installedState.failed", { message: installedError })
              : installed
                ? installed.version
                  ? t("installedState.installed", { version: installed.version })
                  : t("installedState.installedPlain")
                : t("installedState.notInstalled")}
        </Text>
        {installed && latest && compareVersions(installed.version, latest) < 0 && (
          <Text size="sm" c="orange">
            {t("installedState.updateTo", { version: latest })}
          </Text>
        )}
        <Button
          variant="light"
          size="xs"
          leftSection={<IconRefresh size={16} aria-hidden />}
          loading={list.status === "loading"}
          onClick={refreshInstalled}
        >
          {t("actions.refreshInstalled")}
        </Button>
      </Stack>
    </Card>
  );
}
