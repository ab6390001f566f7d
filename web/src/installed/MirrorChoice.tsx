import { NativeSelect } from "@mantine/core";
import { useTranslation } from "react-i18next";
import type { SourceDTO } from "../api/types";
import { type MirrorKind, mirrorChoices } from "../rules/installed";

/** The mirror of one kind of download for one source's updates; "" is the direct download. */
export function MirrorChoice({
  source,
  kind,
  value,
  onChange,
}: {
  source: SourceDTO | undefined;
  kind: MirrorKind;
  value: string;
  onChange(value: string): void;
}) {
  const { t } = useTranslation("installed");
  const mirrors = mirrorChoices(source, kind);
  if (mirrors.length === 0) return null;
  const data = [
    { value: "", label: t("confirm.direct") },
    ...mirrors.map((m) => ({ value: m.id, label: m.name || m.id })),
  ];
  // A stored default that the source no longer lists stays selectable as it is.
  if (value !== "" && !mirrors.some((m) => m.id === value)) data.push({ value, label: value });
  return (
    <NativeSelect
      label={t(kind === "download" ? "confirm.downloadMirror" : "confirm.rawMirror")}
      data={data}
      value={value}
      onChange={(e) => onChange(e.currentTarget.value)}
    />
  );
}
