import { ActionIcon, Avatar, Button, Group, Menu, Select, Tooltip, useMantineColorScheme } from "@mantine/core";
import { IconDeviceDesktop, IconLogin, IconMoon, IconRefresh, IconSun } from "@tabler/icons-react";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { logout, useAuth } from "../api/auth";
import { errorText } from "../api/errorText";
import { useFullLoad } from "../api/session";
import { syncAllSources, useSources } from "../api/sources";
import { THEME_NAMES, type ThemeName } from "../theme/theme";
import { useThemeName } from "../theme/ThemeNameContext";
import { useLanguage } from "../i18n";
import { useShell } from "./ShellContext";
import { signInHref } from "./SignInPanel";

const MODES = ["light", "dark", "auto"] as const;

export function TopBar() {
  const { t, i18n } = useTranslation("shell");
  const shell = useShell();
  const { auth } = useAuth();
  const { sources } = useSources();
  const fullLoad = useFullLoad();
  const { colorScheme, setColorScheme } = useMantineColorScheme();
  const theme = useThemeName();
  const [syncing, setSyncing] = useState(false);
  const lang = useLanguage();

  const modeLabel = colorScheme === "auto" ? "system" : colorScheme;
  const ModeIcon = colorScheme === "dark" ? IconMoon : colorScheme === "light" ? IconSun : IconDeviceDesktop;

  const syncAll = async () => {
    if (sources.length === 0) {
      shell.navigate("sources");
      shell.notify.info(t("noSourcesNotice"));
      return;
    }
    setSyncing(true);
    try {
      await syncAllSources();
    } catch (err) {
      shell.notify.error(errorText(err, t, t("common:errors.generic")));
    } finally {
      setSyncing(false);
      await fullLoad();
    }
  };

  const user = auth?.user;
  return (
    <Group gap="xs" wrap="nowrap">
      <Select
        aria-label={t("language")}
        size="xs"
        w={110}
        data={[
          { value: "zh", label: "中文" },
          { value: "en", label: "English" },
        ]}
        value={lang}
        allowDeselect={false}
        onChange={(v) => v && void i18n.changeLanguage(v)}
        data-testid="language-select"
      />
      <Tooltip label={t(`themeMode.${modeLabel}`)}>
        <ActionIcon
          variant="default"
          size="lg"
          aria-label={`${t("themeMode.toggle")}: ${t(`themeMode.${modeLabel}`)}`}
          data-testid="theme-mode"
          onClick={() => setColorScheme(MODES[(MODES.indexOf(colorScheme) + 1) % MODES.length])}
        >
          <ModeIcon size={18} aria-hidden />
        </ActionIcon>
      </Tooltip>
      <Select
        aria-label={t("themeName")}
        size="xs"
        w={110}
        data={THEME_NAMES.map((n) => ({ value: n, label: n }))}
        value={theme.name}
        allowDeselect={false}
        onChange={(v) => v && theme.setName(v as ThemeName)}
        data-testid="theme-select"
      />
      <Button
        size="xs"
        variant="light"
        leftSection={<IconRefresh size={16} aria-hidden />}
        loading={syncing}
        onClick={() => void syncAll()}
        data-testid="sync-all-top"
      >
        {t("syncAll")}
      </Button>
      {user ? (
        <Menu position="bottom-end">
          <Menu.Target>
            <Button variant="subtle" size="xs" leftSection={<Avatar src={user.avatarUrl} size={24} alt="" />}>
              {user.displayName || user.id || t("account.defaultName")}
            </Button>
          </Menu.Target>
          <Menu.Dropdown>
            <Menu.Label>{user.displayName || user.id || t("account.defaultName")}</Menu.Label>
            <Menu.Item onClick={() => shell.navigate("installed")}>{t("account.installed")}</Menu.Item>
            {user.source === "oidc" && (
              <Menu.Item
                onClick={async () => {
                  try {
                    await logout();
                  } catch (err) {
                    shell.notify.error(errorText(err, t, t("common:errors.generic")));
                  }
                  await fullLoad({ visible: true });
                }}
              >
                {t("account.logout")}
              </Menu.Item>
            )}
          </Menu.Dropdown>
        </Menu>
      ) : auth?.oidcEnabled ? (
        <Button size="xs" leftSection={<IconLogin size={16} aria-hidden />} onClick={() => window.location.assign(signInHref())}>
          {t("signIn.button")}
        </Button>
      ) : null}
    </Group>
  );
}
