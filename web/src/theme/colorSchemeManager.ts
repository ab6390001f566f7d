import type { MantineColorScheme, MantineColorSchemeManager } from "@mantine/core";
import { THEME_MODE_KEY } from "./theme";

// The theme mode is stored as "light", "dark" or "system" ("auto" to the component kit).
export function storedModeManager(): MantineColorSchemeManager {
  let listener: ((e: StorageEvent) => void) | undefined;
  const read = (v: string | null): MantineColorScheme | undefined =>
    v === "light" || v === "dark" ? v : v === "system" ? "auto" : undefined;
  return {
    get: (defaultValue) => {
      try {
        return read(localStorage.getItem(THEME_MODE_KEY)) ?? defaultValue;
      } catch {
        return defaultValue;
      }
    },
    set: (value) => {
      try {
        localStorage.setItem(THEME_MODE_KEY, value === "auto" ? "system" : value);
      } catch {
        // Storage may be unavailable (private mode); the choice then lasts for the page only.
      }
    },
    subscribe: (onUpdate) => {
      listener = (e) => {
        if (e.storageArea === localStorage && e.key === THEME_MODE_KEY) {
          const v = read(e.newValue);
          if (v) onUpdate(v);
        }
      };
      window.addEventListener("storage", listener);
    },
    unsubscribe: () => {
      if (listener) window.removeEventListener("storage", listener);
    },
    clear: () => localStorage.removeItem(THEME_MODE_KEY),
  };
}
