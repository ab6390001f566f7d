import type { TFunction } from "i18next";

// The statuses of an update run and of its items that the client can show; any other text is
// shown as it came.
export const RUN_STATUSES = [
  "running",
  "success",
  "partial",
  "failed",
  "cancelled",
  "cancelling",
  "requires_password",
  "no_updates",
  "already_running",
] as const;
export const ITEM_STATUSES = ["queued", "running", "success", "failed", "cancelled"] as const;

export function runStatusText(t: TFunction, status: string): string {
  return (RUN_STATUSES as readonly string[]).includes(status)
    ? t(`installed:run.status.${status}`)
    : status;
}

export function itemStatusText(t: TFunction, status: string): string {
  return (ITEM_STATUSES as readonly string[]).includes(status)
    ? t(`installed:run.item.${status}`)
    : status;
}

/** The note on confirmed updates that a run did not run, with their names. */
export function notRunText(t: TFunction, names: string[]): string {
  const joined = names.join(t("installed:summary.nameSeparator"));
  return t("installed:summary.notRun", { count: names.length, names: joined });
}
