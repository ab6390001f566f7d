// The user's settings: read by every full load (and after an update run), saved by the settings
// view. Until the first answer, and while sign-in is required, the client's defaults hold.
import { type QueryClient, queryOptions } from "@tanstack/react-query";
import { api } from "./client";
import { earlyRequest } from "./early";
import type { ClientSettingsDTO } from "./types";

export const settingsKeys = {
  current: ["settings"] as const,
};

// They equal the service's own defaults.
export const DEFAULT_SETTINGS: ClientSettingsDTO = {
  clientTitle: "",
  commentDisplayName: "",
  defaultPageSize: 24,
  autoSyncEnabled: false,
  autoSyncIntervalMinutes: 60,
  syncOnStartup: false,
  installSuccessDismissSeconds: 3,
  autoUpdateEnabled: false,
  autoUpdateIntervalMinutes: 60,
};

/** An answer's settings laid over the client's defaults. */
export function withDefaults(settings: Partial<ClientSettingsDTO> | undefined): ClientSettingsDTO {
  return { ...DEFAULT_SETTINGS, ...(settings ?? {}) };
}

async function loadSettings(): Promise<ClientSettingsDTO> {
  const answer = await api.get<{ settings?: Partial<ClientSettingsDTO> }>("/settings");
  return withDefaults(answer.settings);
}

/** The first settings load of the page, sent as soon as auth/me has answered (startFirstLoad). */
export const firstSettingsLoad = earlyRequest(loadSettings);

export const settingsQuery = queryOptions({
  queryKey: settingsKeys.current,
  queryFn: firstSettingsLoad.take,
  staleTime: Infinity,
});

/** Loads the settings again; a load under way (the page's first) is joined rather than sent again. */
export function reloadSettings(client: QueryClient): Promise<void> {
  return client.refetchQueries({ queryKey: settingsKeys.current, exact: true }, { cancelRefetch: false });
}

/** The name on the user's comments and chat messages: the stored one, else the service's default. */
export function commentAuthor(settings: ClientSettingsDTO): string {
  return settings.commentDisplayName.trim() || (settings.defaultCommentDisplayName ?? "");
}

