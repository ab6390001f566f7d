import { Select, Stack } from "@mantine/core";
import { useTranslation } from "react-i18next";
import { choices, DISMISS_SECONDS } from "../rules/settings";
import type { SettingsFormState } from "./useSettingsForm";

export function InstallTab({ form }: { form: SettingsFormState }) {
  const { t } = useTranslation("settings");
  const v = form.values;
  return (
    <Stack gap="md" maw={560}>
      <Select
        label={t("install.dismiss")}
        description={t("install.dismissHint")}
        data={choices(DISMISS_SECONDS, v.installSuccessDismissSeconds).map((n) => ({
          value: String(n),
          label: n === 0 ? t("install.never") : t("install.seconds", { count: n }),
        }))}
        value={String(v.installSuccessDismissSeconds)}
        onChange={(value) => value !== null && form.set("installSuccessDismissSeconds", Number(value))}
        allowDeselect={false}
        data-testid="dismiss-seconds"
      />
    </Stack>
  );
}
