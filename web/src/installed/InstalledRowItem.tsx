import { Badge, Group, Paper, Stack, Text } from "@mantine/core";
import { useTranslation } from "react-i18next";
import { currentLanguage } from "../i18n";
import { type InstalledRow, rowPackageId } from "../rules/installed";
import { localized } from "../rules/localize";
import { AutoUpdateSwitch } from "./AutoUpdateSwitch";
import { InstalledIcon } from "./InstalledIcon";
import { RuntimeBadge } from "./RuntimeBadge";

/** One installed app: picture, title, source, version, update badge or runtime state, switch. */
export function InstalledRowItem({ row }: { row: InstalledRow }) {
  const { t } = useTranslation("installed");
  const { installed, app, targetVersion } = row;
  const appName = app ? localized(app.nameI18n, app.name, currentLanguage()) : "";
  const title = installed.title?.trim() || appName || installed.appid;
  const packageId = rowPackageId(row);
  const version = installed.version?.trim();
  const origin = `${installed.appid} · ${app ? app.sourceName : t("row.localSource")}`;
  return (
    <Paper withBorder p="sm" radius="md" data-testid="installed-row" data-appid={installed.appid}>
      <Group justify="space-between" wrap="wrap" gap="sm">
        <Group gap="sm" wrap="nowrap" style={{ minWidth: 0, flex: "1 1 18rem" }}>
          <InstalledIcon icon={installed.icon} fallback={app?.iconUrl} name={title} />
          <Stack gap={2} style={{ minWidth: 0 }}>
            {/* One line each: a long title or source ends in an ellipsis, whole on hover. */}
            <Text fw={600} truncate="end" title={title}>
              {title}
            </Text>
            <Text size="sm" c="dimmed" truncate="end" title={origin}>
              {origin}
            </Text>
          </Stack>
        </Group>
        <Group gap="sm" wrap="wrap">
          <Text size="sm">
            <Text span c="dimmed" inherit>
              {t("row.version")}
            </Text>{" "}
            {version || t("row.noVersion")}
          </Text>
          {targetVersion !== undefined ? (
            <Badge color="orange" variant="filled">
              {t("row.update", { version: targetVersion })}
            </Badge>
          ) : (
            <RuntimeBadge app={installed} />
          )}
          {app && packageId !== "" && (
            <AutoUpdateSwitch packageId={packageId} app={installed} name={title} />
          )}
        </Group>
      </Group>
    </Paper>
  );
}
