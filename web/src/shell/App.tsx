import { AppShell, Burger, Group, NavLink, ScrollArea, Skeleton, Stack, Text, Title } from "@mantine/core";
import { useDisclosure } from "@mantine/hooks";
import {
  IconApps,
  IconDownload,
  IconHistory,
  IconMessages,
  IconServer2,
  IconSettings,
} from "@tabler/icons-react";
import { lazy, Suspense, type ComponentType } from "react";
import { useTranslation } from "react-i18next";
import { useAuth } from "../api/auth";
import { useCatalogueLoader } from "../api/catalogue";
import { errorText } from "../api/errorText";
import { useSessionQueries } from "../api/session";
import { useTitle } from "../api/settings";
import { InstallProvider } from "../install/InstallProvider";
import { UpdateRunProvider } from "../updates/UpdateRunProvider";
import { ShellDialogs } from "./ShellDialogs";
import { SignInPanel } from "./SignInPanel";
import { TopBar } from "./TopBar";
import { notify } from "./notify";
import { useShell } from "./ShellContext";
import { useHasChat } from "./ShellProvider";
import { CATALOGUE_VIEWS, type ViewKey } from "./types";

// Each view's code is fetched on its first use; the Install view's, where the page starts, at once,
// beside the first calls.
const catalogueView = import("../views/CatalogueView");
const views: Record<ViewKey, ComponentType> = {
  install: lazy(() => catalogueView),
  installed: lazy(() => import("../views/InstalledView")),
  messages: lazy(() => import("../views/MessagesView")),
  sources: lazy(() => import("../views/SourcesView")),
  history: lazy(() => import("../views/HistoryView")),
  settings: lazy(() => import("../views/SettingsView")),
};
const AppDetailView = lazy(() => import("../views/AppDetailView"));

const navItems: { key: ViewKey; icon: typeof IconApps }[] = [
  { key: "install", icon: IconApps },
  { key: "installed", icon: IconDownload },
  { key: "messages", icon: IconMessages },
  { key: "sources", icon: IconServer2 },
  { key: "history", icon: IconHistory },
  { key: "settings", icon: IconSettings },
];

function Placeholder() {
  return (
    <Stack aria-busy="true">
      <Skeleton height={36} width="40%" />
      <Skeleton height={120} />
      <Skeleton height={120} />
    </Stack>
  );
}

function MainArea({ loading }: { loading: boolean }) {
  const shell = useShell();
  const { signInRequired } = useAuth();
  if (signInRequired) return <SignInPanel />;
  if (loading) return <Placeholder />;
  if (shell.openedAppId !== undefined) return <AppDetailView />;
  const View = views[shell.view];
  return <View />;
}

export function App() {
  const { t } = useTranslation();
  const shell = useShell();
  const title = useTitle();
  const hasChat = useHasChat();
  const session = useSessionQueries((err) => notify.error(errorText(err, t, t("shell:loadFailed"))));
  useCatalogueLoader(CATALOGUE_VIEWS.includes(shell.view));
  const [opened, { toggle, close }] = useDisclosure();
  const items = navItems.filter((i) => i.key !== "messages" || hasChat);
  return (
    <InstallProvider>
      <UpdateRunProvider>
        <AppShell
          header={{ height: 60 }}
          navbar={{ width: 220, breakpoint: "sm", collapsed: { mobile: !opened } }}
          padding="md"
        >
          <AppShell.Header>
            <Group h="100%" px="md" justify="space-between" wrap="nowrap">
              <Group gap="xs" wrap="nowrap">
                <Burger opened={opened} onClick={toggle} hiddenFrom="sm" size="sm" aria-label="menu" />
                <Text fw={700} size="lg" hiddenFrom="sm">
                  {title}
                </Text>
              </Group>
              <TopBar />
            </Group>
          </AppShell.Header>
          <AppShell.Navbar p="xs" aria-label={title}>
            <Title order={1} size="h4" px="sm" py="xs" visibleFrom="sm">
              {title}
            </Title>
            <ScrollArea>
              <nav>
                {items.map(({ key, icon: Icon }) => (
                  <NavLink
                    key={key}
                    component="button"
                    label={t(`nav.${key}`)}
                    leftSection={<Icon size={18} stroke={1.6} aria-hidden />}
                    active={shell.view === key && shell.openedAppId === undefined}
                    aria-current={shell.view === key ? "page" : undefined}
                    data-view={key}
                    onClick={() => {
                      shell.navigate(key);
                      close();
                    }}
                  />
                ))}
              </nav>
            </ScrollArea>
          </AppShell.Navbar>
          <AppShell.Main>
            <Suspense fallback={<Placeholder />}>
              <MainArea loading={session.loading} />
            </Suspense>
          </AppShell.Main>
        </AppShell>
        <ShellDialogs />
      </UpdateRunProvider>
    </InstallProvider>
  );
}
