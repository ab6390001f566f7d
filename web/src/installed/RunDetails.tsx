import { Badge, Group, List, Progress, Stack, Text } from "@mantine/core";
import { useTranslation } from "react-i18next";
import { describeFailureText } from "../api/errorText";
import type { UpdateQueueItemDTO, UpdateQueueResultDTO } from "../api/types";
import { FailureText } from "../components/FailureText";
import { runProgress } from "../rules/installed";
import { itemStatusText } from "../updates/runText";

const ITEM_COLORS: Record<string, string> = {
  success: "green",
  failed: "red",
  running: "blue",
  cancelled: "gray",
  queued: "gray",
};

function ItemLine({ item }: { item: UpdateQueueItemDTO }) {
  const { t } = useTranslation("installed");
  const from = typeof item.installedVersion === "string" ? item.installedVersion : "";
  const to = typeof item.version === "string" ? item.version : "";
  const detail = item.status === "failed" && typeof item.detail === "string" ? item.detail : "";
  return (
    <List.Item>
      <Group gap="xs" wrap="wrap">
        <Text size="sm" fw={600}>
          {item.appName}
        </Text>
        {(from || to) && (
          <Text size="sm" c="dimmed">
            {from} → {to}
          </Text>
        )}
        <Badge size="sm" variant="dot" color={ITEM_COLORS[item.status] ?? "gray"}>
          {itemStatusText(t, item.status)}
        </Badge>
      </Group>
      {detail && <FailureText size="xs" failure={describeFailureText(detail, t)} />}
    </List.Item>
  );
}

/** A run's position, its success, failed and waiting numbers, and its items. */
export function RunDetails({
  result,
  running,
}: {
  result: UpdateQueueResultDTO | undefined;
  running: boolean;
}) {
  const { t } = useTranslation("installed");
  const p = runProgress(result);
  const items = result?.items ?? [];
  return (
    <Stack gap="xs">
      {running && (
        <Text size="sm" data-testid="run-current">
          {p.current !== undefined
            ? t("progress.current", { name: p.current })
            : t("progress.preparing")}
        </Text>
      )}
      {p.total > 0 && (
        <Group gap="sm" wrap="nowrap">
          <Progress
            value={(100 * p.position) / p.total}
            striped={running}
            animated={running}
            style={{ flex: 1 }}
            aria-label={t("progress.positionLabel")}
          />
          <Text size="sm" data-testid="run-position">
            {t("progress.position", { position: p.position, total: p.total })}
          </Text>
        </Group>
      )}
      {p.total > 0 && (
        <Group gap="xs" data-testid="run-counts">
          <Badge color="green" variant="dot">
            {t("progress.success", { count: p.success })}
          </Badge>
          <Badge color="red" variant="dot">
            {t("progress.failed", { count: p.failed })}
          </Badge>
          <Badge color="gray" variant="dot">
            {t("progress.waiting", { count: p.waiting })}
          </Badge>
        </Group>
      )}
      {items.length > 0 && (
        <List spacing={4} listStyleType="none" data-testid="run-items">
          {items.map((item, i) => (
            <ItemLine key={`${item.packageId ?? item.appName}:${i}`} item={item} />
          ))}
        </List>
      )}
    </Stack>
  );
}
