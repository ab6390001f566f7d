// The user's settings: read by every full load (and after an update run), saved by the settings
// view. Until the first answer, and while sign-in is required, the client's defaults hold.
import { queryOptions, useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { STORE_NAME } from "../config";
import type { SettingsUpdate } from "../rules/settings";
import { useAuth } from "./auth";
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

export function useSettings(): { settings: ClientSettingsDTO; loaded: boolean } {
  const { signInRequired } = useAuth();
  const q = useQuery({ ...settingsQuery, enabled: false });
  if (signInRequired || !q.data) return { settings: DEFAULT_SETTINGS, loaded: false };
  return { settings: q.data, loaded: true };
}

/** The name on the user's comments and chat messages: the stored one, else the service's default. */
export function commentAuthor(settings: ClientSettingsDTO): string {
  return settings.commentDisplayName.trim() || (settings.defaultCommentDisplayName ?? "");
}

/** The page title: the settings' client title, trimmed, else the store name. */
export function useTitle(): string {
  return useSettings().settings.clientTitle.trim() || STORE_NAME;
}

/** PATCH settings; the answer becomes the stored settings. */
export function useSaveSettings() {
  const queryClient = useQueryClient();
  return useMutation({
    mutationFn: (update: SettingsUpdate) =>
      api.patch<{ settings?: Partial<ClientSettingsDTO> }>("/settings", update),
    // An answer without settings leaves the stored ones with the sent values laid over them.
    onSuccess: (answer, update) =>
      queryClient.setQueryData<ClientSettingsDTO>(settingsKeys.current, (stored) =>
        withDefaults(answer.settings ?? { ...stored, ...update }),
      ),
  });
}
