import { Fieldset, Stack, Tabs, Title } from "@mantine/core";
import { IconId, IconInfoCircle, IconPackage, IconRefresh } from "@tabler/icons-react";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { AboutTab } from "../settings/AboutTab";
import { IdentityTab } from "../settings/IdentityTab";
import { InstallTab } from "../settings/InstallTab";
import { SaveBar } from "../settings/SaveBar";
import { SyncTab } from "../settings/SyncTab";
import { useSettingsForm } from "../settings/useSettingsForm";

const TABS = [
  { key: "sync", icon: IconRefresh },
  { key: "identity", icon: IconId },
  { key: "install", icon: IconPackage },
  { key: "about", icon: IconInfoCircle },
] as const;

export default function SettingsView() {
  const { t } = useTranslation("settings");
  const form = useSettingsForm();
  const [tab, setTab] = useState<string | null>("sync");
  return (
    <Stack gap="md">
      <Title order={2}>{t("title")}</Title>
      <Tabs value={tab} onChange={setTab} keepMounted={false}>
        <Tabs.List>
          {TABS.map(({ key, icon: Icon }) => (
            <Tabs.Tab key={key} value={key} leftSection={<Icon size={16} aria-hidden />}>
              {t(`tabs.${key}`)}
            </Tabs.Tab>
          ))}
        </Tabs.List>
        {/* The form is read-only while its save runs, so that no change is lost to the answer. */}
        <Fieldset variant="unstyled" disabled={form.saving} pt="md">
          <Tabs.Panel value="sync">
            <SyncTab form={form} />
          </Tabs.Panel>
          <Tabs.Panel value="identity">
            <IdentityTab form={form} />
          </Tabs.Panel>
          <Tabs.Panel value="install">
            <InstallTab form={form} />
          </Tabs.Panel>
          <Tabs.Panel value="about">
            <AboutTab />
          </Tabs.Panel>
        </Fieldset>
      </Tabs>
      <SaveBar form={form} />
    </Stack>
  );
}
