import { type ReactNode, useCallback, useEffect, useMemo, useRef, useState } from "react";
import { useAuth } from "../api/useAuth";
import { useTitle } from "../api/useSettings";
import { useSources } from "../api/useSources";
import { notify } from "../page/notify";
import { ShellContext } from "../page/ShellContext";
import type { OpenedApp, Shell, ViewKey } from "../page/types";
import { chatSources } from "../rules/chat";

/** Messages is offered while a source offers chat and the service relays chat for this browser. */
export function useHasChat(): boolean {
  const { sources } = useSources();
  const { nimbroClient } = useAuth();
  return nimbroClient && chatSources(sources).length > 0;
}

// The page's own state: the current view and the opened app. The service's data is held by the
// queries of api/, the language by i18n, the theme by the component kit.
export function ShellProvider({ children }: { children: ReactNode }) {
  const [view, setView] = useState<ViewKey>("install");
  const [openedApp, setOpenedApp] = useState<OpenedApp>();
  const [returnedFromApp, setReturnedFromApp] = useState(false);
  const navigated = useRef(false);
  const { sources, loaded } = useSources();
  const hasChat = useHasChat();
  const title = useTitle();

  // Once in the page's life, at the first sources answer and only if the user has not navigated
  // yet: Install when there are sources, else Sources.
  const placed = useRef(false);
  useEffect(() => {
    if (!loaded || placed.current) return;
    placed.current = true;
    if (!navigated.current) setView(sources.length > 0 ? "install" : "sources");
  }, [loaded, sources.length]);

  useEffect(() => {
    if (view === "messages" && !hasChat) setView("install");
  }, [view, hasChat]);

  useEffect(() => {
    document.title = title;
  }, [title]);

  const navigate = useCallback((next: ViewKey) => {
    navigated.current = true;
    setOpenedApp(undefined);
    setReturnedFromApp(false);
    setView(next);
  }, []);
  const openApp = useCallback((app: OpenedApp) => {
    setOpenedApp({ sourceId: app.sourceId, packageId: app.packageId });
    setReturnedFromApp(false);
  }, []);
  const closeApp = useCallback(() => {
    setOpenedApp(undefined);
    setReturnedFromApp(true);
  }, []);

  const shell = useMemo<Shell>(
    () => ({ view, navigate, openedApp, openApp, closeApp, returnedFromApp, notify }),
    [view, navigate, openedApp, openApp, closeApp, returnedFromApp],
  );
  return <ShellContext.Provider value={shell}>{children}</ShellContext.Provider>;
}
