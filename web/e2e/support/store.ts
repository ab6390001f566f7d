import type { CatalogueStandin } from "./catalogue";

/** The identity the platform's gateway would add to every request (none: the local user). */
export interface PlatformUser {
  id: string;
  name?: string;
  /** The device id that the relay features (comments, outdated marks, chat) require. */
  deviceId?: string;
}

export function platformHeaders(user: PlatformUser | null): Record<string, string> {
  if (!user) return {};
  const h: Record<string, string> = { "x-vq-user-id": user.id };
  if (user.name) h["x-vq-user-name"] = user.name;
  if (user.deviceId) h["x-vq-device-id"] = user.deviceId;
  return h;
}

/** A call of the API that did not answer 2xx. */
export class ApiCallError extends Error {
  constructor(
    readonly status: number,
    readonly body: Record<string, unknown>,
    what: string,
  ) {
    super(`${what} answered ${status}: ${JSON.stringify(body)}`);
  }
}

export type Api = <T = Record<string, unknown>>(method: string, path: string, body?: unknown) => Promise<T>;

/** Calls /api/client/v1<path> as the fixture's user; fails unless it answers 2xx. */
export function makeApi(origin: string, user: PlatformUser | null): { api: Api; apiRaw: typeof apiRaw } {
  async function apiRaw(method: string, path: string, body?: unknown) {
    const res = await fetch(`${origin}/api/client/v1${path}`, {
      method,
      headers: { "Content-Type": "application/json", ...platformHeaders(user) },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const text = await res.text();
    let json: Record<string, unknown> = {};
    try {
      json = text ? JSON.parse(text) : {};
    } catch {
      json = { text };
    }
    return { status: res.status, body: json };
  }
  const api: Api = async <T,>(method: string, path: string, body?: unknown) => {
    const r = await apiRaw(method, path, body);
    if (r.status < 200 || r.status > 299) throw new ApiCallError(r.status, r.body, `${method} ${path}`);
    return r.body as T;
  };
  return { api, apiRaw };
}

export interface AddSourceOptions {
  name?: string;
  /** The password sent with the source (use with catalogue.requireAuth). */
  password?: string;
  groupCodes?: string[];
  chatEnabled?: boolean;
  /** Sync it at once (default true); the sync must succeed. */
  sync?: boolean;
}

/** Adds a source pointed at the stand-in and (by default) syncs it; returns the source. */
export async function addSource(api: Api, catalogue: CatalogueStandin, opts: AddSourceOptions = {}) {
  const created = await api<{ source: { id: number } & Record<string, unknown> }>("POST", "/sources", {
    name: opts.name ?? "Test Source",
    url: catalogue.url,
    password: opts.password ?? "",
    groupCodes: opts.groupCodes ?? [],
    chatEnabled: opts.chatEnabled ?? true,
  });
  const source = created.source;
  if (opts.sync === false) return source;
  const synced = await api<{ source?: Record<string, unknown> }>("POST", `/sources/${source.id}/sync`);
  const after = (synced.source ?? {}) as Record<string, unknown>;
  if (after.lastError) throw new Error(`sync of source ${source.id} failed: ${String(after.lastError)}`);
  return { ...source, ...after } as typeof source;
}

/**
 * Changes some of the settings, keeping the others: PATCH takes the nine editable ones whole, so
 * they are read first and the read-only members of the answer left out.
 */
export async function changeSettings(api: Api, change: Record<string, unknown>): Promise<void> {
  const { settings } = await api<{ settings: Record<string, unknown> }>("GET", "/settings");
  const { lastAutoSyncAt, lastAutoUpdateAt, defaultCommentDisplayName, ...editable } = settings;
  void [lastAutoSyncAt, lastAutoUpdateAt, defaultCommentDisplayName];
  await api("PATCH", "/settings", { ...editable, ...change });
}

/** The id the service gives the cached app of this package now (each sync stores apps afresh). */
export async function cachedAppId(api: Api, packageId: string): Promise<number> {
  const { apps } = await api<{ apps: { id: number; packageId: string }[] }>("GET", "/apps?pageSize=100");
  const app = apps.find((a) => a.packageId === packageId);
  if (!app) throw new Error(`no cached app ${packageId}`);
  return app.id;
}
