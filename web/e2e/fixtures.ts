// The browser tests' fixtures: import { test, expect, snap } from "./fixtures".
import { test as base, expect } from "@playwright/test";
import { CatalogueStandin } from "./support/catalogue";
import { OIDCStandin } from "./support/oidc";
import { Service } from "./support/service";
import {
  addSource,
  changeSettings,
  makeApi,
  platformHeaders,
  type AddSourceOptions,
  type Api,
  type PlatformUser,
} from "./support/store";

export interface Store {
  /** The service's origin, e.g. http://127.0.0.1:41234 (also the page's baseURL). */
  url: string;
  /** Calls /api/client/v1<path> as the fixture's user and returns the answer; fails unless 2xx. */
  api: Api;
  /** The same call, answering {status, body} whatever the status. */
  apiRaw: (method: string, path: string, body?: unknown) => Promise<{ status: number; body: Record<string, unknown> }>;
  /** The stand-in catalogue source server of this test. */
  catalogue: CatalogueStandin;
  /** Adds a source pointed at the stand-in and syncs it (unless sync: false). */
  addSource: (opts?: AddSourceOptions) => Promise<{ id: number } & Record<string, unknown>>;
  /** Changes the named settings through the API, keeping the others. */
  changeSettings: (change: Record<string, unknown>) => Promise<void>;
}

export interface StoreOptions {
  /** Start the service with sign-in on, against a stand-in OpenID provider. */
  oidc: boolean;
  /**
   * The identity the platform's gateway adds, sent by the page and by api(); null (default):
   * the local user. Comments, outdated marks and chat need one with a deviceId.
   */
  platformUser: PlatformUser | null;
}

/** A user on a platform device: what the relay features need. */
export const DEVICE_USER: PlatformUser = { id: "alice", name: "Alice", deviceId: "device-1" };

export const test = base.extend<StoreOptions & { store: Store }>({
  oidc: [false, { option: true }],
  platformUser: [null, { option: true }],
  store: async ({ oidc, platformUser }, use, testInfo) => {
    const catalogue = new CatalogueStandin();
    const provider = oidc ? new OIDCStandin() : null;
    const service = new Service(testInfo.timeout);
    try {
      await catalogue.start();
      if (provider) await provider.start();
      await service.start({ oidcIssuer: provider?.issuer });
      const { api, apiRaw } = makeApi(service.url, platformUser);
      await use({
        url: service.url,
        api,
        apiRaw,
        catalogue,
        addSource: (opts) => addSource(api, catalogue, opts),
        changeSettings: (change) => changeSettings(api, change),
      });
    } finally {
      const log = service.log();
      let stopError: unknown = null;
      try {
        await service.stop();
      } catch (err) {
        stopError = err;
      }
      if (testInfo.status !== testInfo.expectedStatus || stopError) {
        await testInfo.attach("service.log", { body: log, contentType: "text/plain" });
      }
      await catalogue.stop();
      await provider?.stop();
      if (stopError) throw stopError;
    }
  },
  baseURL: async ({ store }, use) => use(store.url),
  extraHTTPHeaders: async ({ platformUser }, use) => use(platformUser ? platformHeaders(platformUser) : undefined),
});

export { expect };
export { snap, expectNoA11yViolations, expectNoA11yViolationsInBothSchemes, switchLanguage, LANGUAGE_KEY } from "./support/snap";
export type { CatalogueApp, CatalogueVersion } from "./support/catalogue";
export { settled } from "./support/settled";
export { openView, type ViewName } from "./support/views";
export { recordNotifications } from "./support/notifications";
export { recordScriptErrors, type ScriptErrors } from "./support/pageErrors";
export { cachedAppId } from "./support/store";
