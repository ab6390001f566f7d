import { Badge, Group, Text } from "@mantine/core";
import { IconAlertCircle } from "@tabler/icons-react";
import { useTranslation } from "react-i18next";
import { currentLanguage } from "../i18n";
import { formatTime } from "../rules/format";
import { statusLabel } from "./labels";

const COLORS: Record<string, string> = { success: "green", partial: "yellow", failed: "red" };

/** The last automatic run of the scheduler: when, its state and its error. */
export function LastRun({ label, at, status, error }: { label: string; at?: unknown; status?: unknown; error?: unknown }) {
  const { t } = useTranslation("settings");
  const when = typeof at === "string" ? formatTime(at, currentLanguage()) : "";
  const state = typeof status === "string" ? status : "";
  return (
    <div>
      <Group gap="xs">
        <Text size="sm" fw={500}>
          {label}
        </Text>
        <Text size="sm" c="dimmed">
          {when || t("never")}
        </Text>
        {state && (
          <Badge variant="dot" color={COLORS[state] ?? "gray"}>
            {statusLabel(state, t)}
          </Badge>
        )}
      </Group>
      {typeof error === "string" && error !== "" && (
        <Group gap={4} mt={4} wrap="nowrap" align="flex-start">
          <IconAlertCircle size={16} color="var(--mantine-color-red-6)" aria-hidden style={{ flexShrink: 0, marginTop: 2 }} />
          <Text size="sm" style={{ overflowWrap: "anywhere" }}>
            {error}
          </Text>
        </Group>
      )}
    </div>
  );
}
