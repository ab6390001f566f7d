import { Button, Group, Paper, Text } from "@mantine/core";
import { IconAlertCircle, IconDeviceFloppy } from "@tabler/icons-react";
import { useTranslation } from "react-i18next";
import { errorText } from "../api/errorText";
import type { SettingsFormState } from "./useSettingsForm";

/** Save, with the form's state: unsaved changes, or the failure of the last save. */
export function SaveBar({ form }: { form: SettingsFormState }) {
  const { t } = useTranslation("settings");
  const failed = form.error !== undefined;
  return (
    <Paper
      withBorder
      radius="md"
      p="sm"
      pos="sticky"
      bottom={0}
      style={{ zIndex: 2 }}
      data-testid="save-bar"
      aria-busy={form.loading}
    >
      <Group justify="space-between" wrap="nowrap">
        <Group gap={6} wrap="nowrap">
          {failed && <IconAlertCircle size={18} color="var(--mantine-color-red-6)" aria-hidden style={{ flexShrink: 0 }} />}
          <Text size="sm" c={failed ? undefined : "dimmed"} role={failed ? "alert" : "status"} data-testid="save-state">
            {failed
              ? errorText(form.error, t, t("saveBar.saveFailed"))
              : form.dirty
                ? t("saveBar.unsaved")
                : t("saveBar.saved")}
          </Text>
        </Group>
        <Button
          onClick={() => void form.save()}
          disabled={!form.dirty || form.loading}
          loading={form.saving}
          leftSection={<IconDeviceFloppy size={16} aria-hidden />}
          data-testid="save-settings"
        >
          {t("common:actions.save")}
        </Button>
      </Group>
    </Paper>
  );
}
