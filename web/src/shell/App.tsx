import { AppShell, Burger, Group, NavLink, Skeleton, Stack, Text, Title } from "@mantine/core";
import { useDisclosure } from "@mantine/hooks";
import {
  IconApps,
  IconDownload,
  IconHistory,
  IconMessages,
  IconServer2,
  IconSettings,
} from "@tabler/icons-react";
import { memo, Suspense, useMemo, useState, type ComponentType } from "react";
import { useTranslation } from "react-i18next";
import { useAuth } from "../api/useAuth";
import { useCatalogueLoader } from "../api/useCatalogue";
import { errorText } from "../api/errorText";
import { FaultBoundary } from "../components/FaultBoundary";
import { useSessionQueries } from "../api/useSession";
import { useTitle } from "../api/useSettings";
import { InstallProvider } from "../install/InstallProvider";
import { notify } from "../page/notify";
import { useShell } from "../page/ShellContext";
import { CATALOGUE_VIEWS, MAIN_ID, type ViewKey } from "../page/types";
import { UpdateRunProvider } from "../updates/UpdateRunProvider";
import CatalogueView from "../views/CatalogueView";
import { Dock } from "./Dock";
import { lazyView, renewFailedViews } from "./lazyView";
import { Announcements, ShellDialogs } from "./ShellDialogs";
import { SignInPanel } from "./SignInPanel";
import { TopBar } from "./TopBar";
import { useHasChat } from "./ShellProvider";

// The main area scrolls on its own between the header and the dock, so that nothing of it ever
// lies under them: what the dock shows covers no control of the page.
const MAIN_AREA = {
  position: "fixed",
  top: "var(--app-shell-header-offset, 0rem)",
  bottom: "var(--app-shell-footer-offset, 0rem)",
  insetInlineStart: "var(--app-shell-navbar-offset, 0rem)",
  insetInlineEnd: 0,
  overflowY: "auto",
  padding: "var(--app-shell-padding)",
  minHeight: 0,
} as const;

// The side bar's list scrolls on its own below the heading when the window is too low for it.
const NAV_LIST = { flex: 1, minHeight: 0, overflowY: "auto" } as const;

// Each view's code is fetched on its first use, but the Install view's, where the page starts: it
// comes with the page's own code.
const views: Record<ViewKey, ComponentType> = {
  install: CatalogueView,
  installed: lazyView(() => import("../views/InstalledView")),
  messages: lazyView(() => import("../views/MessagesView")),
  sources: lazyView(() => import("../views/SourcesView")),
  history: lazyView(() => import("../views/HistoryView")),
  settings: lazyView(() => import("../views/SettingsView")),
};
const AppDetailView = lazyView(() => import("../views/AppDetailView"));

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

// The shell's parts render again only when what they show changes, not with each answer the
// shell takes during a load.
const ShellNav = memo(function ShellNav({
  items,
  view,
  appOpen,
  onChosen,
}: {
  items: typeof navItems;
  view: ViewKey;
  appOpen: boolean;
  onChosen(): void;
}) {
  const { t } = useTranslation();
  const { navigate } = useShell();
  return (
    <nav style={NAV_LIST}>
      {items.map(({ key, icon: Icon }) => (
        <NavLink
          key={key}
          component="button"
          label={t(`nav.${key}`)}
          leftSection={<Icon size={18} stroke={1.6} aria-hidden />}
          active={view === key && !appOpen}
          aria-current={view === key ? "page" : undefined}
          data-view={key}
          onClick={() => {
            navigate(key);
            onChosen();
          }}
        />
      ))}
    </nav>
  );
});

// The view renders again with its own data, not with each answer that the shell's queries take.
// A view that fails to render shows its fault in its place, the navigation beside it; another
// view, or another app, starts without it.
const MainArea = memo(function MainArea({ loading }: { loading: boolean }) {
  const { t } = useTranslation();
  const shell = useShell();
  const { signInRequired } = useAuth();
  if (signInRequired) return <SignInPanel />;
  if (loading) return <Placeholder />;
  const opened = shell.openedApp;
  if (opened !== undefined) {
    return (
      <FaultBoundary
        key={`app:${opened.sourceId}:${opened.packageId}`}
        title={t("fault.app")}
        onRetry={renewFailedViews}
      >
        <AppDetailView />
      </FaultBoundary>
    );
  }
  const View = views[shell.view];
  return (
    <FaultBoundary
      key={shell.view}
      title={t("fault.view", { view: t(`nav.${shell.view}`) })}
      onRetry={renewFailedViews}
    >
      <View />
    </FaultBoundary>
  );
});

export function App() {
  const { t } = useTranslation();
  const shell = useShell();
  const title = useTitle();
  const hasChat = useHasChat();
  const session = useSessionQueries((err) => notify.error(errorText(err, t, t("shell:loadFailed"))));
  useCatalogueLoader(CATALOGUE_VIEWS.includes(shell.view));
  const [opened, { toggle, close }] = useDisclosure();
  const [dockHeight, setDockHeight] = useState(0);
  const items = useMemo(() => navItems.filter((i) => i.key !== "messages" || hasChat), [hasChat]);
  return (
    <InstallProvider>
      <UpdateRunProvider>
        <AppShell
          header={{ height: 60 }}
          navbar={{ width: 220, breakpoint: "sm", collapsed: { mobile: !opened } }}
          footer={{ height: dockHeight, collapsed: dockHeight === 0 }}
          styles={{ main: MAIN_AREA }}
          padding="md"
        >
          <AppShell.Header>
            <Group h="100%" px="md" justify="space-between" wrap="nowrap" gap="xs">
              <Group gap="xs" wrap="nowrap" style={{ flex: 1, minWidth: 0 }}>
                <Burger opened={opened} onClick={toggle} hiddenFrom="sm" size="sm" aria-label={t("shell:navigation")} />
                <Text fw={700} size="lg" hiddenFrom="sm" truncate="end" title={title}>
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
            <ShellNav items={items} view={shell.view} appOpen={shell.openedApp !== undefined} onChosen={close} />
          </AppShell.Navbar>
          <AppShell.Main id={MAIN_ID}>
            <Announcements />
            <Suspense fallback={<Placeholder />}>
              <MainArea loading={session.loading} />
            </Suspense>
          </AppShell.Main>
          <AppShell.Footer withBorder={dockHeight > 0}>
            <Dock onHeight={setDockHeight} />
          </AppShell.Footer>
        </AppShell>
        <ShellDialogs />
      </UpdateRunProvider>
    </InstallProvider>
  );
}
