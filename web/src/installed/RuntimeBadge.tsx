import { Badge, Tooltip } from "@mantine/core";
import { useTranslation } from "react-i18next";
import type { InstalledApplicationDTO } from "../api/types";
import { type RuntimeState, runtimeStatus } from "../rules/installed";

const COLORS: Record<RuntimeState, string> = {
  error: "red",
  paused: "yellow",
  processing: "blue",
  running: "green",
  stopped: "gray",
  unknown: "gray",
};

/** The runtime state of an installed app; an unknown one carries the raw text as a hint. */
export function RuntimeBadge({ app }: { app: InstalledApplicationDTO }) {
  const { t } = useTranslation("installed");
  const { state, raw } = runtimeStatus(app);
  const badge = (
    <Badge
      color={COLORS[state]}
      variant="dot"
      tabIndex={state === "unknown" && raw ? 0 : undefined}
    >
      {t(`runtime.${state}`)}
    </Badge>
  );
  if (state !== "unknown" || raw === "") return badge;
  return (
    <Tooltip label={raw} withArrow>
      {badge}
    </Tooltip>
  );
}
