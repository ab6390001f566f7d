// The settings form: the user's changes laid over the stored settings, which the view loads again
// as it opens (another tab or device may have saved since the page loaded them); after a save the
// service's answer becomes the stored settings.
import { useQueryClient } from "@tanstack/react-query";
import { useEffect, useRef, useState } from "react";
import { reloadSettings } from "../api/settings";
import { useSaveSettings, useSettings } from "../api/useSettings";
import {
  changeSetting,
  normalizeSettings,
  settingsDirty,
  settingsForm,
  type SettingsChanges,
  type SettingsForm,
} from "../rules/settings";

export interface SettingsFormState {
  values: SettingsForm;
  set<K extends keyof SettingsForm>(key: K, value: SettingsForm[K]): void;
  dirty: boolean;
  /** The view's opening load of the settings runs; a save waits for it. */
  loading: boolean;
  saving: boolean;
  /** The failure of the last save, until the next one. */
  error: unknown;
  save(): Promise<void>;
}

export function useSettingsForm(): SettingsFormState {
  const client = useQueryClient();
  const { settings } = useSettings();
  const saveSettings = useSaveSettings();
  const [changes, setChanges] = useState<SettingsChanges>({});
  const [loading, setLoading] = useState(true);
  // Set at the press itself: a second press (a double click) comes before the button is drawn
  // disabled.
  const saving = useRef(false);
  const stored = settingsForm(settings);
  const values: SettingsForm = { ...stored, ...changes };

  useEffect(() => {
    let open = true;
    void reloadSettings(client).finally(() => open && setLoading(false));
    return () => {
      open = false;
    };
  }, [client]);

  const set: SettingsFormState["set"] = (key, value) => setChanges((c) => changeSetting(c, stored, key, value));

  const save = async () => {
    if (saving.current) return;
    saving.current = true;
    try {
      await saveSettings.mutateAsync(normalizeSettings(values));
      setChanges({});
    } catch {
      // Shown in the save bar; the form keeps the user's values.
    } finally {
      saving.current = false;
    }
  };

  return {
    values,
    set,
    dirty: settingsDirty(values, settings),
    loading,
    saving: saveSettings.isPending,
    error: saveSettings.error ?? undefined,
    save,
  };
}
