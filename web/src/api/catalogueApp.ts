// One cached app of the catalogue: the calls about it, and its place in the loaded catalogue.
//
// Every save of a catalogue stores its apps afresh, so an app's id changes whenever its source is
// synced: by the scheduler, by another device of the household, or in another tab. A call about an
// app is therefore made with the id that the loaded catalogue holds for it now, and one that meets
// "APP_NOT_FOUND" loads the catalogue again, finds the app there by its source and package, and is
// made once more with the app's new id. An app that the new catalogue lacks fails with the
// service's "APP_NOT_FOUND", which the page tells in its own words.
import type { QueryClient } from "@tanstack/react-query";
import { type AppIdentity, sameApp } from "../rules/catalogue";
import { type CatalogueData, catalogueKeys, markCatalogueStale, staleMarks } from "./catalogue";
import { api, ApiError } from "./client";
import type { SourceAppDTO } from "./types";

const catalogueApps = (client: QueryClient) =>
  client.getQueryData<CatalogueData>(catalogueKeys.list)?.apps ?? [];

/** The app of this source and package as the loaded catalogue holds it now, if it does. */
export function loadedApp(client: QueryClient, app: AppIdentity): SourceAppDTO | undefined {
  return catalogueApps(client).find((a) => sameApp(a, app));
}

/** The app as the loaded catalogue holds it now, else as given. */
function currentApp(client: QueryClient, app: SourceAppDTO): SourceAppDTO {
  return loadedApp(client, app) ?? app;
}

/**
 * Loads the catalogue again, whatever the view shows, and answers its apps once a load that
 * started after this call has ended. A failing load fails this with its failure.
 */
function reloadCatalogue(client: QueryClient): Promise<SourceAppDTO[]> {
  markCatalogueStale({ eager: true });
  const wanted = staleMarks.current();
  return new Promise((resolve, reject) => {
    const settled = () => {
      const state = client.getQueryState<CatalogueData>(catalogueKeys.list);
      if (state?.data?.complete && state.data.mark >= wanted) resolve(state.data.apps);
      else if (state && state.fetchFailureCount > 0) reject(state.fetchFailureReason);
      else return false;
      return true;
    };
    if (settled()) return;
    const stop = client.getQueryCache().subscribe(() => {
      if (settled()) stop();
    });
  });
}

/**
 * Loads the catalogue again and finds each of `apps` there by its source and package, in the same
 * order; one the new catalogue lacks is undefined.
 */
export async function findAgain(
  client: QueryClient,
  apps: readonly AppIdentity[],
): Promise<(SourceAppDTO | undefined)[]> {
  const fresh = await reloadCatalogue(client);
  return apps.map((app) => fresh.find((a) => sameApp(a, app)));
}

const isAppNotFound = (err: unknown): err is ApiError =>
  err instanceof ApiError && err.status === 404 && err.code === "APP_NOT_FOUND";

/**
 * Makes a call about the app with the app as the catalogue holds it now; when the service no
 * longer knows that id, once more with the app as a new catalogue load holds it. `call` sees the
 * app it is made for, with its current id.
 */
export async function callApp<T>(
  client: QueryClient,
  app: SourceAppDTO,
  call: (app: SourceAppDTO) => Promise<T>,
): Promise<T> {
  const known = currentApp(client, app);
  try {
    return await call(known);
  } catch (err) {
    if (!isAppNotFound(err)) throw err;
    const [found] = await findAgain(client, [known]);
    if (!found || found.id === known.id) throw err;
    return call(found);
  }
}

/** Lays `change` over the app in the catalogue that is the same app (after a comment or a mark). */
export function updateCatalogueApp(client: QueryClient, app: AppIdentity, change: Partial<SourceAppDTO>): void {
  client.setQueryData<CatalogueData>(catalogueKeys.list, (d) =>
    d && { ...d, apps: d.apps.map((a) => (sameApp(a, app) ? { ...a, ...change } : a)) },
  );
}

/**
 * GET apps/{id}, and the answer, with `known` laid over it, replaces the app in the catalogue; a
 * failure changes nothing. `known` holds what a newer answer told (the source's count of marks,
 * which the cached app has only from the last sync).
 */
export async function refreshCatalogueApp(
  client: QueryClient,
  app: SourceAppDTO,
  known: Partial<SourceAppDTO> = {},
): Promise<void> {
  try {
    const answer = await callApp(client, app, (a) => api.get<{ app?: SourceAppDTO }>(`/apps/${a.id}`));
    if (answer.app) updateCatalogueApp(client, app, { ...answer.app, ...known });
  } catch {
    // The app keeps what the catalogue had.
  }
}
