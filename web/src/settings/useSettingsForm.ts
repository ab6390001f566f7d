// The settings form: it mirrors the stored settings until the user changes something, and
// after a save takes the service's answer as the new stored settings.
import { useState } from "react";
import { useSaveSettings, useSettings } from "../api/useSettings";
import { linkSchedule, normalizeSettings, settingsDirty, settingsForm, type SettingsForm } from "../rules/settings";

export interface SettingsFormState {
  values: SettingsForm;
  set<K extends keyof SettingsForm>(key: K, value: SettingsForm[K]): void;
  dirty: boolean;
  saving: boolean;
  /** The failure of the last save, until the next one. */
  error: unknown;
  save(): Promise<void>;
}

export function useSettingsForm(): SettingsFormState {
  const { settings } = useSettings();
  const saveSettings = useSaveSettings();
  const [draft, setDraft] = useState<SettingsForm>();
  const values = draft ?? settingsForm(settings);

  const set: SettingsFormState["set"] = (key, value) =>
    setDraft((d) => linkSchedule({ ...(d ?? settingsForm(settings)), [key]: value }));

  const save = async () => {
    try {
      await saveSettings.mutateAsync(normalizeSettings(values));
      setDraft(undefined);
    } catch {
      // Shown in the save bar; the form keeps the user's values.
    }
  };

  return {
    values,
    set,
    dirty: settingsDirty(values, settings),
    saving: saveSettings.isPending,
    error: saveSettings.error ?? undefined,
    save,
  };
}
