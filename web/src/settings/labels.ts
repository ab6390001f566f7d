import type { TFunction } from "i18next";

export function intervalLabel(minutes: number, t: TFunction): string {
  return minutes >= 60 && minutes % 60 === 0
    ? t("settings:hours", { count: minutes / 60 })
    : t("settings:minutes", { count: minutes });
}

export function statusLabel(status: string, t: TFunction): string {
  return t(`settings:status.${status}`, { defaultValue: status });
}
