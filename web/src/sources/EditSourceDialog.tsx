import { Select, Stack, Switch, TextInput, Textarea } from "@mantine/core";
import { useState, type FormEvent } from "react";
import { useTranslation } from "react-i18next";
import { errorText } from "../api/errorText";
import { updateSource } from "../api/sources";
import type { AdsPreference, SourceDTO } from "../api/types";
import { mirrorChoices, normalizeSourceURL, splitGroupCodes, updateBody } from "../rules/sources";
import { PasswordField, passwordChange, type PasswordMode } from "./PasswordField";
import { DialogFooter, SourceDialog } from "./SourceDialog";
import type { RunSourceOp } from "./useSourceOps";

interface Props {
  source: SourceDTO;
  running: boolean;
  run: RunSourceOp;
  onClose(): void;
}

// The Select keeps a non-empty value for the direct choice, whose id is empty.
const DIRECT = "__direct__";

function MirrorSelect(props: { source: SourceDTO; kind: "download" | "raw"; label: string; value: string; disabled: boolean; onChange(id: string): void }) {
  const { t } = useTranslation("sources");
  const data = mirrorChoices(props.source, props.kind).map((m) => ({
    value: m.id === "" ? DIRECT : m.id,
    label: m.id === "" ? t("fields.direct") : m.name,
  }));
  return (
    <Select
      label={props.label}
      data={data}
      value={props.value === "" ? DIRECT : props.value}
      onChange={(v) => props.onChange(!v || v === DIRECT ? "" : v)}
      allowDeselect={false}
      disabled={props.disabled}
      data-testid={`edit-mirror-${props.kind}`}
    />
  );
}

// A stored default that the source no longer offers reads as the direct choice.
function offered(source: SourceDTO, kind: "download" | "raw", id: string): string {
  return mirrorChoices(source, kind).some((m) => m.id === id) ? id : "";
}

export default function EditSourceDialog({ source, running, run, onClose }: Props) {
  const { t } = useTranslation("sources");
  const [name, setName] = useState(source.name);
  const [url, setUrl] = useState(source.url);
  const [codes, setCodes] = useState((source.groupCodes ?? []).join(", "));
  const [passwordMode, setPasswordMode] = useState<PasswordMode>(source.hasPassword ? "keep" : "replace");
  const [password, setPassword] = useState("");
  const [chatEnabled, setChatEnabled] = useState(source.chatEnabled);
  const [ads, setAds] = useState<AdsPreference>(source.adsPreference);
  const [downloadMirror, setDownloadMirror] = useState(offered(source, "download", source.defaultDownloadMirrorId));
  const [rawMirror, setRawMirror] = useState(offered(source, "raw", source.defaultRawMirrorId));
  const [nameError, setNameError] = useState<string>();
  const [urlError, setUrlError] = useState<string>();
  const [formError, setFormError] = useState<string>();
  const hasAds = (source.ads?.length ?? 0) > 0;

  const close = () => {
    if (!running) onClose();
  };

  const submit = async (e: FormEvent) => {
    e.preventDefault();
    setNameError(undefined);
    setUrlError(undefined);
    setFormError(undefined);
    const trimmedName = name.trim();
    const normalizedURL = normalizeSourceURL(url);
    if (trimmedName === "") setNameError(t("errors.nameRequired"));
    if (normalizedURL === "") setUrlError(t("errors.invalidUrl"));
    if (trimmedName === "" || normalizedURL === "") return;
    const body = updateBody(source, {
      name: trimmedName,
      url: normalizedURL,
      groupCodes: splitGroupCodes(codes),
      chatEnabled,
      adsPreference: ads,
      defaultDownloadMirrorId: downloadMirror,
      defaultRawMirrorId: rawMirror,
      password: passwordChange(passwordMode, password),
    });
    try {
      await run({ kind: "edit", sourceId: source.id }, () => updateSource(source.id, body), {
        onSuccess: onClose,
      });
    } catch (err) {
      setFormError(errorText(err, t, t("errors.saveFailed")));
    }
  };

  return (
    <SourceDialog running={running} onClose={close} title={t("editDialog.title", { name: source.name })}>
      <form onSubmit={(e) => void submit(e)} noValidate data-testid="edit-source-form">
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
            data-testid="edit-name"
          />
          <TextInput
            label={t("fields.editUrl")}
            value={url}
            onChange={(e) => {
              setUrl(e.currentTarget.value);
              setUrlError(undefined);
            }}
            error={urlError}
            required
            disabled={running}
            spellCheck={false}
            data-testid="edit-url"
          />
          <Textarea
            label={t("fields.groupCodes")}
            description={t("fields.groupCodesHint")}
            value={codes}
            onChange={(e) => setCodes(e.currentTarget.value)}
            autosize
            minRows={1}
            maxRows={4}
            disabled={running}
            spellCheck={false}
            data-testid="edit-codes"
          />
          <PasswordField
            hasPassword={source.hasPassword}
            mode={passwordMode}
            value={password}
            disabled={running}
            onMode={setPasswordMode}
            onValue={setPassword}
          />
          <Switch
            label={t("fields.chat")}
            description={source.chatAvailable ? undefined : t("fields.chatUnavailable")}
            checked={chatEnabled}
            onChange={(e) => setChatEnabled(e.currentTarget.checked)}
            disabled={running || !source.chatAvailable}
            data-testid="edit-chat"
          />
          {hasAds && (
            <Switch
              label={t("fields.ads")}
              checked={ads === "enabled"}
              onChange={(e) => setAds(e.currentTarget.checked ? "enabled" : "disabled")}
              disabled={running}
              data-testid="edit-ads"
            />
          )}
          <MirrorSelect source={source} kind="download" label={t("fields.downloadMirror")} value={downloadMirror} disabled={running} onChange={setDownloadMirror} />
          <MirrorSelect source={source} kind="raw" label={t("fields.rawMirror")} value={rawMirror} disabled={running} onChange={setRawMirror} />
          <DialogFooter
            error={formError}
            testId="edit"
            running={running}
            onCancel={close}
            submitLabel={t("editDialog.submit")}
          />
        </Stack>
      </form>
    </SourceDialog>
  );
}
