import type { TFunction } from "i18next";
import { ApiError, UNREADABLE_ANSWER } from "./client";

// Codes whose text the client's dictionaries carry; for these the service's message is never
// shown. Other codes show the service's own message.
export const TRANSLATED_CODES = [
  "INVALID_CREDENTIALS",
  "ACCOUNT_DISABLED",
  "EMAIL_NOT_VERIFIED",
  "UNAUTHORIZED",
  "FORBIDDEN",
  "NIMBRO_INSTALL_UNAVAILABLE",
  "NIMBRO_INSTALL_FAILED",
  "VALIDATION_ERROR",
] as const;

/** The text shown for a failed call: a translated code, else the message, else the fallback. */
export function errorText(err: unknown, t: TFunction, fallback: string): string {
  if (err instanceof ApiError) {
    if ((TRANSLATED_CODES as readonly string[]).includes(err.code)) {
      return t(`common:errors.${err.code}`);
    }
    if (err.code === UNREADABLE_ANSWER) return t("common:errors.unreadable");
  }
  if (err instanceof Error && err.message) return err.message;
  return fallback;
}
