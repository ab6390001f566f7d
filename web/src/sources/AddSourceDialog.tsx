import { PasswordInput, Stack, Text, TextInput } from "@mantine/core";
import { useState, type FormEvent } from "react";
import { useTranslation } from "react-i18next";
import { errorText } from "../api/errorText";
import { createSource, updateSource } from "../api/sources";
import { useSources } from "../api/useSources";
import { appConfig } from "../config";
import { createBody, decideAdd, readURLField, updateBody } from "../rules/sources";
import { useShell } from "../page/ShellContext";
import { DialogFooter, SourceDialog } from "./SourceDialog";
import type { RunSourceOp } from "./useSourceOps";

interface Props {
  opened: boolean;
  /** This dialog's call runs: it cannot be closed. */
  running: boolean;
  run: RunSourceOp;
  onClose(): void;
}

// What the URL field was read as, shown under it while the user types.
function DetectedHint({ text }: { text: string }) {
  const { t } = useTranslation("sources");
  if (text.trim() === "") return null;
  const field = readURLField(text, appConfig.defaultSourceURL);
  if (field.form !== "configuration") return null;
  return (
    <Text size="xs" c="dimmed" data-testid="add-detected">
      {field.url ? t("detected.configuration", { url: field.url }) : t("detected.configurationNoUrl")}
      {field.groupCodes.length > 0 && ` · ${t("detected.codes", { codes: field.groupCodes.join(", ") })}`}
    </Text>
  );
}

export default function AddSourceDialog({ opened, running, run, onClose }: Props) {
  const { t } = useTranslation("sources");
  const shell = useShell();
  const { sources } = useSources();
  const [name, setName] = useState("");
  const [url, setUrl] = useState("");
  const [password, setPassword] = useState("");
  const [nameError, setNameError] = useState<string>();
  const [urlError, setUrlError] = useState<string>();
  const [formError, setFormError] = useState<string>();

  const reset = () => {
    setName("");
    setUrl("");
    setPassword("");
    setNameError(undefined);
    setUrlError(undefined);
    setFormError(undefined);
  };
  const close = () => {
    if (running) return;
    reset();
    onClose();
  };

  const submit = async (e: FormEvent) => {
    e.preventDefault();
    setNameError(undefined);
    setUrlError(undefined);
    setFormError(undefined);
    const decision = decideAdd(sources, name, url, appConfig.defaultSourceURL);
    const typed = password.trim();
    // The new row is feedback enough; a merge into another source is told by a notice.
    const done = (message?: string) => () => {
      if (message) shell.notify.success(message);
      reset();
      onClose();
    };
    try {
      switch (decision.kind) {
        case "missingName":
          setNameError(t("errors.nameRequired"));
          return;
        case "invalidURL":
          setUrlError(t("errors.invalidUrl"));
          return;
        case "duplicate":
          setUrlError(t("errors.duplicate", { name: decision.source.name }));
          return;
        case "merge": {
          const { source, groupCodes } = decision;
          const body = updateBody(source, { groupCodes, password: typed === "" ? undefined : typed });
          await run({ kind: "add" }, () => updateSource(source.id, body), {
            onSuccess: done(t("notices.merged", { name: source.name })),
          });
          return;
        }
        case "create": {
          const body = createBody(decision.name, decision.url, typed, decision.groupCodes);
          await run({ kind: "add" }, () => createSource(body), {
            onSuccess: done(),
          });
          return;
        }
      }
    } catch (err) {
      setFormError(errorText(err, t, t("errors.saveFailed")));
    }
  };

  return (
    <SourceDialog opened={opened} running={running} onClose={close} title={t("addDialog.title")}>
      <form onSubmit={(e) => void submit(e)} noValidate data-testid="add-source-form">
        <Stack>
          <TextInput
            label={t("fields.name")}
            value={name}
            onChange={(e) => {
              setName(e.currentTarget.value);
              setNameError(undefined);
            }}
            error={nameError}
            required
            disabled={running}
            data-autofocus
            data-testid="add-name"
          />
          <Stack gap={4}>
            <TextInput
              label={t("fields.url")}
              description={t("fields.urlHint")}
              value={url}
              onChange={(e) => {
                setUrl(e.currentTarget.value);
                setUrlError(undefined);
              }}
              error={urlError}
              required
              disabled={running}
              autoComplete="off"
              spellCheck={false}
              data-testid="add-url"
            />
            <DetectedHint text={url} />
          </Stack>
          <PasswordInput
            label={t("fields.passwordOptional")}
            value={password}
            onChange={(e) => setPassword(e.currentTarget.value)}
            disabled={running}
            autoComplete="new-password"
            data-testid="add-password"
          />
          <DialogFooter
            error={formError}
            testId="add"
            running={running}
            onCancel={close}
            submitLabel={t("addDialog.submit")}
          />
        </Stack>
      </form>
    </SourceDialog>
  );
}
