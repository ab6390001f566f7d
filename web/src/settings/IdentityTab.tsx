import { Select, Stack, TextInput } from "@mantine/core";
import { useTranslation } from "react-i18next";
import { useSettings } from "../api/useSettings";
import { choices, PAGE_SIZES } from "../rules/settings";
import type { SettingsFormState } from "./useSettingsForm";

// The service keeps at most 80 characters of the title and 40 of the display name.
const TITLE_MAX = 80;
const NAME_MAX = 40;

export function IdentityTab({ form }: { form: SettingsFormState }) {
  const { t } = useTranslation("settings");
  const v = form.values;
  // The name the service writes while none is stored, by its own rule for this browser.
  const { settings } = useSettings();
  return (
    <Stack gap="md" maw={560}>
      <TextInput
        label={t("identity.clientTitle")}
        description={t("identity.clientTitleHint")}
        placeholder={t("common:storeName")}
        value={v.clientTitle}
        maxLength={TITLE_MAX}
        onChange={(e) => form.set("clientTitle", e.currentTarget.value)}
        data-testid="client-title"
      />
      <TextInput
        label={t("identity.displayName")}
        description={t("identity.displayNameHint")}
        placeholder={settings.defaultCommentDisplayName}
        value={v.commentDisplayName}
        maxLength={NAME_MAX}
        onChange={(e) => form.set("commentDisplayName", e.currentTarget.value)}
        data-testid="display-name"
      />
      <Select
        label={t("identity.pageSize")}
        data={choices(PAGE_SIZES, v.defaultPageSize).map(String)}
        value={String(v.defaultPageSize)}
        onChange={(value) => value && form.set("defaultPageSize", Number(value))}
        allowDeselect={false}
        data-testid="page-size"
      />
    </Stack>
  );
}
