import { Alert, Badge, Button, Group, Paper, Stack, Text, Title } from "@mantine/core";
import { IconAlertTriangle, IconEdit, IconLock, IconRefresh, IconTrash } from "@tabler/icons-react";
import { useTranslation } from "react-i18next";
import type { ErrorDescription } from "../api/errorText";
import type { SourceAppDTO, SourceDTO } from "../api/types";
import { FailureText } from "../components/FailureText";
import { useLanguage } from "../i18n";
import { formatTime } from "../rules/format";
import { sourceCounts, sourceHealth, type SourceHealth, syncErrorKind } from "../rules/sources";

const HEALTH_COLOR: Record<SourceHealth, string> = {
  syncing: "blue",
  auth: "orange",
  failed: "red",
  stale: "yellow",
  synced: "green",
  unsynced: "gray",
};

interface Props {
  source: SourceDTO;
  catalogue: readonly SourceAppDTO[];
  syncing: boolean;
  /** Another operation of the view is running. */
  locked: boolean;
  /** This row's last failed sync call, shown when the record carries no error. */
  callError?: ErrorDescription;
  onSync(): void;
  onEdit(): void;
  onDelete(): void;
}

export function SourceRow({ source, catalogue, syncing, locked, callError, onSync, onEdit, onDelete }: Props) {
  const { t } = useTranslation("sources");
  const lang = useLanguage();
  const health = sourceHealth(source, syncing, Date.now());
  const counts = sourceCounts(source, catalogue);
  const kind = syncErrorKind(source);
  // The recorded failure in the page's words by its kind, the source's own text after it.
  const error: ErrorDescription | undefined = source.lastError
    ? kind
      ? { message: t(`row.errorKind.${kind}`), detail: source.lastError }
      : { message: source.lastError }
    : callError;
  const headingId = `source-${source.id}-name`;

  return (
    <Paper withBorder p="md" radius="md" component="article" aria-labelledby={headingId} data-testid="source-row" data-source-id={source.id}>
      <Stack gap="xs">
        <Group justify="space-between" wrap="wrap" gap="xs">
          <Group gap="xs" wrap="nowrap" miw={0}>
            <Title order={3} size="h4" id={headingId} lineClamp={1} title={source.name}>
              {source.name}
            </Title>
            <Badge
              color={HEALTH_COLOR[health]}
              variant="light"
              style={{ flexShrink: 0 }}
              data-testid="source-health"
              data-health={health}
            >
              {t(`health.${health}`)}
            </Badge>
            {source.hasPassword && (
              <IconLock size={16} aria-label={t("row.passwordStored")} role="img" />
            )}
          </Group>
          <Group gap="xs">
            <Button
              size="xs"
              variant={error ? "filled" : "light"}
              color={error ? "red" : undefined}
              leftSection={<IconRefresh size={14} aria-hidden />}
              loading={syncing}
              disabled={locked && !syncing}
              onClick={onSync}
              data-testid="source-sync"
            >
              {error ? t("row.retry") : t("row.sync")}
            </Button>
            <Button size="xs" variant="default" leftSection={<IconEdit size={14} aria-hidden />} disabled={locked} onClick={onEdit} data-testid="source-edit">
              {t("row.edit")}
            </Button>
            <Button size="xs" variant="default" leftSection={<IconTrash size={14} aria-hidden />} disabled={locked} onClick={onDelete} data-testid="source-delete">
              {t("row.delete")}
            </Button>
          </Group>
        </Group>
        <Text size="sm" c="dimmed" style={{ wordBreak: "break-all" }} data-testid="source-url">
          {source.url}
        </Text>
        <Group gap="md" wrap="wrap">
          <Text size="sm">{source.lastSync ? t("row.lastSync", { time: formatTime(source.lastSync, lang) }) : t("row.never")}</Text>
          <Text size="sm" data-testid="source-counts">
            {[t("row.apps", { count: counts.apps }), t("row.installable", { count: counts.installable }), t("row.groups", { count: counts.groups })].join(" · ")}
          </Text>
        </Group>
        {error && (
          <Alert color="red" variant="light" icon={<IconAlertTriangle size={16} aria-hidden />} title={t("row.syncFailed")} data-testid="source-error">
            <FailureText failure={error} />
            {health === "auth" && <Text size="sm" mt={4}>{t("row.authHint")}</Text>}
          </Alert>
        )}
      </Stack>
    </Paper>
  );
}
