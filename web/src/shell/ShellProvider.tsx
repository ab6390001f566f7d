import { notifications } from "@mantine/notifications";
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { type ReactNode, useCallback, useEffect, useMemo, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { api } from "../api/client";
import { errorText } from "../api/errorText";
import type {
  ClientAuthStatusDTO,
  ClientSettingsDTO,
  HistoryPage,
  InstalledApplicationDTO,
  SourceAppDTO,
  SourceDTO,
} from "../api/types";
import { STORE_NAME, appConfig } from "../config";
import { catalogueRetryDelay, fetchCatalogue } from "./catalogue";
import { withDefaults } from "./defaults";
import { ShellContext } from "./ShellContext";
import type { LoadStatus, Notify, Shell, ViewKey } from "./types";

const CATALOGUE_VIEWS: ViewKey[] = ["install", "sources", "history"];
const EMPTY_HISTORY: HistoryPage = { history: [] };

const notify: Notify = {
  info: (message) => notifications.show({ message, color: "gray", autoClose: 3200 }),
  success: (message) => notifications.show({ message, color: "green", autoClose: 3200 }),
  error: (message) => notifications.show({ message, color: "red", autoClose: false }),
};

export function hasChatSource(sources: SourceDTO[]): boolean {
  return sources.some((s) => s.chatAvailable && s.chatEnabled !== false);
}

export function ShellProvider({ children }: { children: ReactNode }) {
  const { t } = useTranslation();
  const queryClient = useQueryClient();
  const [auth, setAuth] = useState<ClientAuthStatusDTO>();
  const [loading, setLoading] = useState(true);
  const [sources, setSources] = useState<SourceDTO[]>([]);
  const [sourcesLoaded, setSourcesLoaded] = useState(false);
  const [settings, setSettingsState] = useState<ClientSettingsDTO>(withDefaults(undefined));
  const [settingsLoaded, setSettingsLoaded] = useState(false);
  const [installed, setInstalled] = useState<InstalledApplicationDTO[]>([]);
  const [installedStatus, setInstalledStatus] = useState<LoadStatus>("idle");
  const [installedError, setInstalledError] = useState<unknown>();
  const [history, setHistory] = useState<HistoryPage>(EMPTY_HISTORY);
  const [historyError, setHistoryError] = useState<unknown>();
  const [view, setView] = useState<ViewKey>("install");
  const [openedAppId, setOpenedAppId] = useState<number>();
  const [catalogueGeneration, setCatalogueGeneration] = useState(0);

  const navigated = useRef(false);
  const firstSourcesAnswer = useRef(true);
  const installedLoad = useRef(0);

  const signInRequired = !!auth && auth.oidcEnabled && !auth.authenticated;

  const loadInstalled = useCallback(async ({ quiet = false }: { quiet?: boolean } = {}) => {
    const n = ++installedLoad.current;
    if (!quiet) setInstalledStatus("loading");
    try {
      const answer = await api.get<{ apps?: InstalledApplicationDTO[] }>("/installed");
      if (n !== installedLoad.current) return;
      setInstalled(Array.isArray(answer.apps) ? answer.apps : []);
      setInstalledStatus("loaded");
      setInstalledError(undefined);
    } catch (err) {
      if (n !== installedLoad.current) return;
      setInstalledStatus("failed");
      setInstalledError(err);
    }
  }, []);

  const loadHistory = useCallback(async (page: number, pageSize?: number) => {
    try {
      const answer = await api.get<HistoryPage>("/history", { page, pageSize });
      setHistory({ history: answer.history ?? [], pagination: answer.pagination });
      setHistoryError(undefined);
    } catch (err) {
      setHistoryError(err);
      throw err;
    }
  }, []);

  const loadSettings = useCallback(async () => {
    const answer = await api.get<{ settings?: Partial<ClientSettingsDTO> }>("/settings");
    setSettingsState(withDefaults(answer.settings));
    setSettingsLoaded(true);
  }, []);

  const loadSources = useCallback(async () => {
    const answer = await api.get<{ sources?: SourceDTO[] }>("/sources");
    let list = Array.isArray(answer.sources) ? answer.sources : [];
    const first = firstSourcesAnswer.current;
    firstSourcesAnswer.current = false;
    if (first && list.length === 0 && appConfig.defaultSourceURL !== "") {
      await api.post("/sources", {
        name: appConfig.defaultSourceName,
        url: appConfig.defaultSourceURL,
        password: "",
        groupCodes: [],
        chatEnabled: true,
        adsPreference: "unset",
        defaultDownloadMirrorId: "",
        defaultRawMirrorId: "",
      });
      const again = await api.get<{ sources?: SourceDTO[] }>("/sources");
      list = Array.isArray(again.sources) ? again.sources : [];
    }
    setSources(list);
    setSourcesLoaded(true);
    if (first && !navigated.current) setView(list.length > 0 ? "install" : "sources");
  }, []);

  // A catalogue marked stale with "now" is loaded whatever the view (right after an update run).
  const generation = useRef(0);
  const [eagerGeneration, setEagerGeneration] = useState<number>();
  const reloadCatalogue = useCallback(({ now = false }: { now?: boolean } = {}) => {
    generation.current += 1;
    setCatalogueGeneration(generation.current);
    if (now) setEagerGeneration(generation.current);
  }, []);

  const fullLoad = useCallback(
    async ({ silent = false }: { silent?: boolean } = {}) => {
      reloadCatalogue();
      if (!silent) setLoading(true);
      try {
        const me = await api.get<ClientAuthStatusDTO>("/auth/me");
        setAuth(me);
        if (me.oidcEnabled && !me.authenticated) {
          setSources([]);
          setInstalled([]);
          setHistory(EMPTY_HISTORY);
          setSettingsState(withDefaults(undefined));
          queryClient.removeQueries({ queryKey: ["catalogue"] });
          return;
        }
        await Promise.all([loadSources(), loadSettings()]);
        void loadInstalled({ quiet: true });
        loadHistory(1).catch(() => undefined);
      } catch (err) {
        notify.error(errorText(err, t, t("shell:loadFailed")));
      } finally {
        setLoading(false);
      }
    },
    [loadHistory, loadInstalled, loadSettings, loadSources, queryClient, reloadCatalogue, t],
  );

  useEffect(() => {
    void fullLoad();
    // The first full load runs once, when the page starts.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const catalogueQuery = useQuery({
    queryKey: ["catalogue", catalogueGeneration],
    queryFn: () => fetchCatalogue(),
    enabled:
      !!auth &&
      !signInRequired &&
      (CATALOGUE_VIEWS.includes(view) || eagerGeneration === catalogueGeneration),
    retry: true,
    retryDelay: catalogueRetryDelay,
    staleTime: Infinity,
    gcTime: Infinity,
    placeholderData: (previous) => previous,
  });

  const hasChat = hasChatSource(sources);
  useEffect(() => {
    if (view === "messages" && !hasChat) setView("install");
  }, [view, hasChat]);

  const title = settings.clientTitle.trim() || STORE_NAME;
  useEffect(() => {
    document.title = title;
  }, [title]);

  const replaceApp = useCallback(
    (app: SourceAppDTO) => {
      queryClient.setQueryData<SourceAppDTO[]>(["catalogue", catalogueGeneration], (list) =>
        list?.map((a) => (a.id === app.id ? app : a)),
      );
    },
    [queryClient, catalogueGeneration],
  );

  const shell = useMemo<Shell>(
    () => ({
      config: appConfig,
      auth,
      signInRequired,
      loading,
      sources,
      sourcesLoaded,
      settings,
      settingsLoaded,
      catalogue: catalogueQuery.data ?? [],
      catalogueStatus: catalogueQuery.isSuccess
        ? "loaded"
        : catalogueQuery.isError || catalogueQuery.failureCount > 0
          ? "failed"
          : catalogueQuery.isFetching
            ? "loading"
            : "idle",
      catalogueError: catalogueQuery.error ?? catalogueQuery.failureReason,
      installed,
      installedStatus,
      installedError,
      history,
      historyError,
      view,
      navigate: (next) => {
        navigated.current = true;
        setOpenedAppId(undefined);
        setView(next);
      },
      openedAppId,
      openApp: (id) => setOpenedAppId(id),
      closeApp: () => setOpenedAppId(undefined),
      title,
      hasChat,
      fullLoad,
      loadInstalled,
      loadHistory,
      loadSettings,
      setSettings: (s) => setSettingsState(withDefaults(s)),
      reloadCatalogue,
      replaceApp,
      notify,
    }),
    [
      auth, signInRequired, loading, sources, sourcesLoaded, settings, settingsLoaded,
      catalogueQuery.data, catalogueQuery.isSuccess, catalogueQuery.isError,
      catalogueQuery.failureCount, catalogueQuery.isFetching, catalogueQuery.error,
      catalogueQuery.failureReason, installed, installedStatus, installedError, history,
      historyError, view, openedAppId, title, hasChat, fullLoad, loadInstalled, loadHistory,
      loadSettings, reloadCatalogue, replaceApp,
    ],
  );

  return <ShellContext.Provider value={shell}>{children}</ShellContext.Provider>;
}
