import { Button, Divider, Select, Stack, Switch, Text, Title } from "@mantine/core";
import { IconPlayerPlay } from "@tabler/icons-react";
import { useTranslation } from "react-i18next";
import { choices, SYNC_INTERVALS } from "../rules/settings";
import { useSettings } from "../api/useSettings";
import { useUpdateRun } from "../updates/UpdateRunContext";
import { intervalLabel } from "./labels";
import { LastRun } from "./LastRun";
import type { SettingsFormState } from "./useSettingsForm";

export function SyncTab({ form }: { form: SettingsFormState }) {
  const { t } = useTranslation("settings");
  const { settings } = useSettings();
  const updateRun = useUpdateRun();
  const v = form.values;
  const linked = v.autoUpdateEnabled;
  const updateMinutes = Number(v.autoUpdateIntervalMinutes);
  const options = (current: unknown, max?: number) =>
    choices(SYNC_INTERVALS, current, max).map((n) => ({ value: String(n), label: intervalLabel(n, t) }));

  return (
    <Stack gap="md" maw={560}>
      <Title order={3} size="h4">
        {t("sync.heading")}
      </Title>
      <Switch
        label={t("sync.autoSync")}
        description={linked ? t("sync.autoSyncLinked") : undefined}
        checked={!!v.autoSyncEnabled}
        disabled={linked}
        onChange={(e) => form.set("autoSyncEnabled", e.currentTarget.checked)}
        data-testid="auto-sync"
      />
      <Select
        label={t("sync.interval")}
        data={options(v.autoSyncIntervalMinutes, linked ? updateMinutes : undefined)}
        value={String(v.autoSyncIntervalMinutes)}
        onChange={(value) => value && form.set("autoSyncIntervalMinutes", Number(value))}
        allowDeselect={false}
        disabled={!v.autoSyncEnabled}
        data-testid="sync-interval"
      />
      <Switch
        label={t("sync.syncOnStartup")}
        checked={!!v.syncOnStartup}
        onChange={(e) => form.set("syncOnStartup", e.currentTarget.checked)}
        data-testid="sync-on-startup"
      />
      <LastRun
        label={t("sync.lastRun")}
        kind="sync"
        at={settings.lastAutoSyncAt}
        status={settings.lastAutoSyncStatus}
        error={settings.lastAutoSyncError}
      />

      <Divider />
      <Title order={3} size="h4">
        {t("update.heading")}
      </Title>
      <Switch
        label={t("update.autoUpdate")}
        checked={!!v.autoUpdateEnabled}
        onChange={(e) => form.set("autoUpdateEnabled", e.currentTarget.checked)}
        data-testid="auto-update"
      />
      <Select
        label={t("update.interval")}
        data={options(v.autoUpdateIntervalMinutes)}
        value={String(v.autoUpdateIntervalMinutes)}
        onChange={(value) => value && form.set("autoUpdateIntervalMinutes", Number(value))}
        allowDeselect={false}
        disabled={!v.autoUpdateEnabled}
        data-testid="update-interval"
      />
      <LastRun
        label={t("update.lastRun")}
        kind="update"
        at={settings.lastAutoUpdateAt}
        status={settings.lastAutoUpdateStatus}
        error={settings.lastAutoUpdateError}
      />
      <div>
        <Button
          variant="light"
          leftSection={<IconPlayerPlay size={16} aria-hidden />}
          onClick={() => void updateRun.start({})}
          loading={updateRun.running}
          data-testid="run-update"
        >
          {t("update.runNow")}
        </Button>
        {updateRun.running && (
          <Text size="sm" c="dimmed" mt={4} role="status">
            {t("update.running")}
          </Text>
        )}
      </div>
    </Stack>
  );
}
