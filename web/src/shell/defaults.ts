import type { ClientSettingsDTO } from "../api/types";

// Shown until the first settings answer, and the base under which each answer is laid. They
// equal the service's own defaults.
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

export function withDefaults(settings: Partial<ClientSettingsDTO> | undefined): ClientSettingsDTO {
  return { ...DEFAULT_SETTINGS, ...(settings ?? {}) };
}
