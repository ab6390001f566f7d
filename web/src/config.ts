// The configuration script (/app-config.js) sets a global before the entry script runs.
// An empty API base selects client mode: every call goes to the page's own origin.

export const STORE_NAME = "Pindle私有商店";

export interface AppConfig {
  apiBaseURL: string;
  defaultSourceURL: string;
  defaultSourceName: string;
  appVersion: string;
}

declare global {
  interface Window {
    NIMBRO_APPSTORE_CONFIG?: Record<string, unknown>;
  }
}

function text(value: unknown): string {
  return typeof value === "string" ? value.trim() : "";
}

function withoutTrailingSlashes(value: string): string {
  return value.replace(/\/+$/, "");
}

export function readConfig(raw: Record<string, unknown> | undefined): AppConfig {
  const c = raw ?? {};
  return {
    apiBaseURL: withoutTrailingSlashes(text(c.apiBaseURL)),
    defaultSourceURL: withoutTrailingSlashes(text(c.defaultSourceURL)),
    defaultSourceName: text(c.defaultSourceName) || STORE_NAME,
    appVersion: text(c.appVersion) || "dev",
  };
}

export const appConfig: AppConfig = readConfig(
  typeof window === "undefined" ? undefined : window.NIMBRO_APPSTORE_CONFIG,
);
