// The settings form: it mirrors the stored settings until the user changes something, and
// after a save takes the service's answer as the new stored settings.
import { useState } from "react";
import { api } from "../api/client";
import type { ClientSettingsDTO } from "../api/types";
import { linkSchedule, normalizeSettings, settingsDirty, settingsForm, type SettingsForm } from "../rules/settings";
import { useShell } from "../shell/ShellContext";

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
  const shell = useShell();
  const [draft, setDraft] = useState<SettingsForm>();
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<unknown>();
  const values = draft ?? settingsForm(shell.settings);

  const set: SettingsFormState["set"] = (key, value) =>
    setDraft((d) => linkSchedule({ ...(d ?? settingsForm(shell.settings)), [key]: value }));

  const save = async () => {
    setSaving(true);
    try {
      const answer = await api.patch<{ settings?: ClientSettingsDTO }>("/settings", normalizeSettings(values));
      shell.setSettings(answer.settings ?? { ...shell.settings, ...normalizeSettings(values) });
      setDraft(undefined);
      setError(undefined);
    } catch (err) {
      setError(err);
    } finally {
      setSaving(false);
    }
  };

  return { values, set, dirty: settingsDirty(values, shell.settings), saving, error, save };
}
