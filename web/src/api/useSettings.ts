// The user's settings as the page's parts read them, and their saving.
import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { STORE_NAME } from "../config";
import type { SettingsUpdate } from "../rules/settings";
import { api } from "./client";
import { DEFAULT_SETTINGS, settingsKeys, settingsQuery, withDefaults } from "./settings";
import type { ClientSettingsDTO } from "./types";
import { useAuth } from "./useAuth";

export function useSettings(): { settings: ClientSettingsDTO; loaded: boolean } {
  const { signInRequired } = useAuth();
  const q = useQuery({ ...settingsQuery, enabled: false });
  if (signInRequired || !q.data) return { settings: DEFAULT_SETTINGS, loaded: false };
  return { settings: q.data, loaded: true };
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
