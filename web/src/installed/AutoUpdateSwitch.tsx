import { Switch } from "@mantine/core";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { errorText } from "../api/errorText";
import { useSetAutoUpdate } from "../api/useInstalled";
import type { InstalledApplicationDTO } from "../api/types";
import { useShell } from "../page/ShellContext";

/**
 * The automatic-update switch of one installed app. It shows the new position at once, is
 * disabled while its own save runs and goes back when the save fails. A saved change also
 * reloads the installed list quietly, so that the list holds the stored policy.
 */
export function AutoUpdateSwitch({
  packageId,
  app,
  name,
}: {
  packageId: string;
  app: InstalledApplicationDTO;
  name: string;
}) {
  const { t } = useTranslation("installed");
  const shell = useShell();
  const policy = useSetAutoUpdate();
  const saving = policy.isPending;
  // The position chosen here, until the installed list brings the stored one.
  const [chosen, setChosen] = useState<{ base: boolean; value: boolean }>();
  const stored = app.autoUpdateEnabled === true;
  const checked = chosen && chosen.base === stored ? chosen.value : stored;

  const save = async (value: boolean) => {
    setChosen({ base: stored, value });
    try {
      const answer = await policy.mutateAsync({ packageId, enabled: value });
      const saved = answer.policy?.autoUpdateEnabled ?? value;
      setChosen({ base: stored, value: saved });
      shell.notify.success(t(saved ? "row.autoUpdateOn" : "row.autoUpdateOff", { name }));
    } catch (err) {
      setChosen(undefined);
      shell.notify.error(errorText(err, t, t("row.autoUpdateFailed", { name })));
    }
  };

  return (
    <Switch
      label={t("row.autoUpdate")}
      aria-label={t("row.autoUpdateOf", { name })}
      checked={checked}
      disabled={saving}
      onChange={(e) => void save(e.currentTarget.checked)}
    />
  );
}
