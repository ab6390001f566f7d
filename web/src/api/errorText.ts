import type { TFunction } from "i18next";
import { platformFailure } from "../rules/platformError";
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

// Codes whose message is the platform's own failure text: it is told in the page's language, and
// the technical text follows as details.
const PLATFORM_CODES = ["INSTALL_FAILED", "NIMBRO_SDK_UNAVAILABLE"];

/** The text shown for a failed call: a translated code, else the message, else the fallback. */
export function errorText(err: unknown, t: TFunction, fallback: string): string {
  return describeError(err, t, fallback).message;
}

export interface ErrorDescription {
  /** What happened, in the page's language where the client knows it. */
  message: string;
  /** The technical text, shown after the message. */
  detail?: string;
}

export function describeError(err: unknown, t: TFunction, fallback: string): ErrorDescription {
  if (err instanceof ApiError) {
    if ((TRANSLATED_CODES as readonly string[]).includes(err.code)) {
      return { message: t(`common:errors.${err.code}`) };
    }
    if (err.code === UNREADABLE_ANSWER) return { message: t("common:errors.unreadable") };
    if (PLATFORM_CODES.includes(err.code)) return describePlatformText(err.message, t);
  }
  if (err instanceof Error && err.message) return { message: err.message };
  return { message: fallback };
}

/**
 * A failure told as text alone (an update's item, a run's error): an unreachable platform is told
 * in the page's language with the text as details; other texts are shown as they are.
 */
export function describeFailureText(text: string, t: TFunction): ErrorDescription {
  return platformFailure(text) === "unreachable" ? describePlatformText(text, t) : { message: text };
}

/** A platform failure's text (of an install, an update, the installed list) for the page. */
export function describePlatformText(text: string, t: TFunction): ErrorDescription {
  const kind = platformFailure(text);
  return {
    message: t(kind === "unreachable" ? "common:errors.platformUnreachable" : "common:errors.platformFailed"),
    detail: text.trim() || undefined,
  };
}
