import {
  ActionIcon,
  Avatar,
  Box,
  Button,
  Group,
  Menu,
  NativeSelect,
  Popover,
  Stack,
  Text,
  useMantineColorScheme,
} from "@mantine/core";
import {
  IconAdjustmentsHorizontal,
  IconDeviceDesktop,
  IconLogin,
  IconMoon,
  IconRefresh,
  IconSun,
} from "@tabler/icons-react";
import { memo } from "react";
import { useTranslation } from "react-i18next";
import { logout } from "../api/auth";
import { useAuth } from "../api/useAuth";
import { errorText } from "../api/errorText";
import { useFullLoad } from "../api/useSession";
import { useSources } from "../api/useSources";
import { chooseLanguage, type Language, useLanguage } from "../i18n";
import { useShell } from "../page/ShellContext";
import { useSourceOps } from "../sources/useSourceOps";
import { THEME_NAMES, type ThemeName } from "../theme/theme";
import { useThemeName } from "../theme/ThemeNameContext";
import { signInHref } from "./SignInPanel";

const MODES = ["light", "dark", "auto"] as const;

/**
 * Language, light/dark mode and colour theme: in the bar on wide windows, behind one button on
 * phones. The two short lists are the browser's own selects: lighter to draw with the page, and
 * they open as the phone's own picker.
 */
function DisplayControls({ inPopover = false }: { inPopover?: boolean }) {
  const { t } = useTranslation("shell");
  const lang = useLanguage();
  const { colorScheme, setColorScheme } = useMantineColorScheme();
  const theme = useThemeName();
  const modeLabel = colorScheme === "auto" ? "system" : colorScheme;
  const ModeIcon = colorScheme === "dark" ? IconMoon : colorScheme === "light" ? IconSun : IconDeviceDesktop;
  return (
    <>
      <NativeSelect
        aria-label={inPopover ? undefined : t("language")}
        label={inPopover ? t("language") : undefined}
        size="xs"
        w={inPopover ? 180 : 110}
        data={[
          { value: "zh", label: "中文" },
          { value: "en", label: "English" },
        ]}
        value={lang}
        onChange={(e) => chooseLanguage(e.currentTarget.value as Language)}
        data-testid="language-select"
      />
      {/* The mode's name as the browser's own hint: the bar draws no floating layer for it. */}
      <ActionIcon
        variant="default"
        size="lg"
        aria-label={`${t("themeMode.toggle")}: ${t(`themeMode.${modeLabel}`)}`}
        title={inPopover ? undefined : t(`themeMode.${modeLabel}`)}
        data-testid="theme-mode"
        onClick={() => setColorScheme(MODES[(MODES.indexOf(colorScheme) + 1) % MODES.length])}
      >
        <ModeIcon size={18} aria-hidden />
      </ActionIcon>
      {inPopover && (
        <Text size="xs" mt={-4}>
          {t(`themeMode.${modeLabel}`)}
        </Text>
      )}
      <NativeSelect
        aria-label={inPopover ? undefined : t("themeName")}
        label={inPopover ? t("themeName") : undefined}
        size="xs"
        w={inPopover ? 180 : 110}
        data={THEME_NAMES.map((n) => ({ value: n, label: t(`themes.${n}`) }))}
        value={theme.name}
        onChange={(e) => theme.setName(e.currentTarget.value as ThemeName)}
        data-testid="theme-select"
      />
    </>
  );
}

export const TopBar = memo(function TopBar() {
  const { t } = useTranslation("shell");
  const shell = useShell();
  const { auth } = useAuth();
  const { sources, loaded: sourcesKnown } = useSources();
  const fullLoad = useFullLoad();
  // The Sources view's operations and this button run one at a time and share one result.
  const ops = useSourceOps();
  const syncing = ops.op?.kind === "syncAll";
  const locked = ops.op !== null && !syncing;

  const syncAll = () => {
    // Only a list that has answered can be empty; before that the service decides what to sync.
    if (sourcesKnown && sources.length === 0) {
      shell.navigate("sources");
      shell.notify.info(t("noSourcesNotice"));
      return;
    }
    void ops.syncAll();
  };

  const user = auth?.user;
  const userName = user ? user.displayName || user.id || t("account.defaultName") : "";
  return (
    <Group gap="xs" wrap="nowrap">
      <Group gap="xs" wrap="nowrap" visibleFrom="sm">
        <DisplayControls />
      </Group>
      <Popover position="bottom-end" withinPortal shadow="md">
        <Popover.Target>
          <ActionIcon variant="default" size="lg" hiddenFrom="sm" aria-label={t("display")} data-testid="display-controls">
            <IconAdjustmentsHorizontal size={18} aria-hidden />
          </ActionIcon>
        </Popover.Target>
        <Popover.Dropdown>
          <Stack gap="xs" align="flex-start">
            <DisplayControls inPopover />
          </Stack>
        </Popover.Dropdown>
      </Popover>
      <Button
        size="xs"
        variant="light"
        leftSection={<IconRefresh size={16} aria-hidden />}
        loading={syncing}
        disabled={locked}
        onClick={syncAll}
        visibleFrom="sm"
        data-testid="sync-all-top"
      >
        {t("syncAll")}
      </Button>
      <ActionIcon
        variant="light"
        size="lg"
        loading={syncing}
        disabled={locked}
        onClick={syncAll}
        hiddenFrom="sm"
        aria-label={t("syncAll")}
        data-testid="sync-all-top-compact"
      >
        <IconRefresh size={18} aria-hidden />
      </ActionIcon>
      {user ? (
        // The kit's first-focus placeholder would sit in the menu as a child that no menu may hold.
        <Menu position="bottom-end" withInitialFocusPlaceholder={false}>
          <Menu.Target>
            {/* Named by what it shows, the initials and the name; on a phone the name is there
                for screen readers only. */}
            <Button
              variant="subtle"
              size="xs"
              px={4}
              leftSection={<Avatar src={user.avatarUrl} name={userName} color="initials" size={24} alt="" />}
              title={userName}
              styles={{ label: { maxWidth: "10rem", overflow: "hidden", textOverflow: "ellipsis" } }}
              data-testid="account-menu"
            >
              <Box component="span" className="store-phone-unseen">
                {userName}
              </Box>
            </Button>
          </Menu.Target>
          <Menu.Dropdown>
            <Menu.Label>{userName}</Menu.Label>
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
});
