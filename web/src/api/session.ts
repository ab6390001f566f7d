// The full load: auth/me; unless sign-in is required, sources and settings together; then,
// without waiting, the installed list (quietly) and history page 1. The page's first load runs as
// dependent queries (useSessionQueries, mounted once by the shell); a full load after a change
// runs the same steps again over the loaded data (fullLoad), so nothing flickers.
import type { QueryClient } from "@tanstack/react-query";
import { authQuery, firstAuthCheck, isSignInRequired } from "./auth";
import { catalogueKeys, catalogueQuery, markCatalogueStale } from "./catalogue";
import { firstPageRequest, prepareCatalogueReader } from "./cataloguePageReader";
import { FIRST_HISTORY_PAGE, historyKeys, historyQuery, showHistoryPage } from "./history";
import { installedKeys, installedQuery, reloadInstalled } from "./installed";
import { firstSettingsLoad, settingsKeys } from "./settings";
import { firstSourcesLoad, sourceKeys } from "./sources";

/** What the user's data is kept under; emptied when sign-in turns out to be required. */
const USER_DATA = [sourceKeys.list, settingsKeys.current, installedKeys.list, historyKeys.all, catalogueKeys.list];

/**
 * The page's first calls, sent before the first render: auth/me, and as soon as it has answered
 * (unless sign-in is required) sources and settings together, and the catalogue load, which the
 * Install view (where the page starts) needs. Each answer that arrives before the shell's query
 * runs goes straight into the query cache, so the first render can show it. Resolves once these
 * answers and the catalogue's first page are there, or one of them failed. `callsOut` is called once
 * no further first call is to go out: the page may then take its main thread for other work.
 */
export function startFirstLoad(client: QueryClient, callsOut: () => void = () => {}): Promise<void> {
  prepareCatalogueReader();
  const keep =
    <T,>(queryKey: readonly unknown[]) =>
    (answer: T) =>
      client.setQueryData(queryKey, answer);
  return firstAuthCheck.send(keep(authQuery.queryKey)).then(
    async (me) => {
      if (isSignInRequired(me)) return callsOut();
      // The catalogue's first page goes out with the others: its load takes it (catalogueReader).
      firstPageRequest.send();
      const sources = firstSourcesLoad.send(keep(sourceKeys.list));
      const settings = firstSettingsLoad.send(keep(settingsKeys.current));
      void client.prefetchQuery(catalogueQuery);
      callsOut();
      await Promise.all([
        Promise.all([sources, settings]).then(() => {
          void client.prefetchQuery(installedQuery);
          void client.prefetchQuery(historyQuery(FIRST_HISTORY_PAGE));
        }),
        firstCataloguePage(client),
      ]);
    },
    () => callsOut(),
  ).catch(() => undefined);
}

/** Resolves once the catalogue holds apps, or its load has failed or ended. */
function firstCataloguePage(client: QueryClient): Promise<void> {
  return new Promise((resolve) => {
    const settled = () => {
      const state = client.getQueryState(catalogueKeys.list);
      // A load that has ended, with a failure or not, is idle.
      return !state || state.data !== undefined || state.fetchStatus === "idle";
    };
    if (settled()) return resolve();
    const stop = client.getQueryCache().subscribe(() => {
      if (!settled()) return;
      stop();
      resolve();
    });
  });
}

/**
 * A full load after a change: the shell's data stays on screen while it runs. With `visible` the
 * data is dropped first, so that the main area shows placeholders until the first answers.
 */
export async function fullLoad(client: QueryClient, { visible = false } = {}): Promise<void> {
  if (visible) {
    // Everything goes back to its first load: auth/me now, the dependent queries after it.
    await forget(client);
    await client.refetchQueries({ queryKey: authQuery.queryKey, exact: true });
    return;
  }
  await client.refetchQueries({ queryKey: authQuery.queryKey, exact: true });
  const me = client.getQueryState(authQuery.queryKey);
  if (me?.status !== "success") return;
  if (isSignInRequired(me.data)) {
    await Promise.all(USER_DATA.map((queryKey) => forget(client, queryKey)));
    return;
  }
  markCatalogueStale();
  await Promise.all([
    client.refetchQueries({ queryKey: sourceKeys.list, exact: true }),
    client.refetchQueries({ queryKey: settingsKeys.current, exact: true }),
  ]);
  if (client.getQueryState(sourceKeys.list)?.status !== "success") return;
  if (client.getQueryState(settingsKeys.current)?.status !== "success") return;
  void reloadInstalled(client);
  showHistoryPage(client, FIRST_HISTORY_PAGE).catch(() => undefined);
}

/** Stops the loads of these queries and empties them, without loading them again. */
async function forget(client: QueryClient, queryKey?: readonly unknown[]): Promise<void> {
  await client.cancelQueries({ queryKey });
  client
    .getQueryCache()
    .findAll({ queryKey })
    .forEach((query) => query.reset());
}

