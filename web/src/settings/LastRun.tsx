import { Badge, Group, Stack, Text } from "@mantine/core";
import { IconAlertCircle } from "@tabler/icons-react";
import { useTranslation } from "react-i18next";
import { ErrorDetail } from "../components/FailureText";
import { currentLanguage } from "../i18n";
import { autoSyncNotes, autoUpdateNotes } from "../rules/autoRun";
import { formatTime } from "../rules/format";
import { statusLabel } from "./labels";

const COLORS: Record<string, string> = { success: "green", partial: "yellow", failed: "red" };
const NOTES = { sync: autoSyncNotes, update: autoUpdateNotes };

/**
 * The last automatic run of the scheduler: when, its state, and its message in the page's words
 * with the service's text as a details line.
 */
export function LastRun({
  label,
  kind,
  at,
  status,
  error,
}: {
  label: string;
  kind: "sync" | "update";
  at?: unknown;
  status?: unknown;
  error?: unknown;
}) {
  const { t } = useTranslation("settings");
  const when = typeof at === "string" ? formatTime(at, currentLanguage()) : "";
  const state = typeof status === "string" ? status : "";
  const message = typeof error === "string" ? error.trim() : "";
  const notes = NOTES[kind](message);
  return (
    <div data-testid={`last-${kind}`}>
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
      {message !== "" && (
        <Group gap={4} mt={4} wrap="nowrap" align="flex-start">
          <IconAlertCircle size={16} color="var(--mantine-color-red-6)" aria-hidden style={{ flexShrink: 0, marginTop: 2 }} />
          <Stack gap={2} miw={0}>
            {notes.map((note) => (
              <Text key={note.key} size="sm">
                {"count" in note ? t(`lastRun.${note.key}`, { count: note.count }) : t(`lastRun.${note.key}`)}
              </Text>
            ))}
            <ErrorDetail detail={message} />
          </Stack>
        </Group>
      )}
    </div>
  );
}
