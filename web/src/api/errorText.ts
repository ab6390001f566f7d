import type { TFunction } from "i18next";
import { platformFailure } from "../rules/platformError";
import { ApiError, UNREADABLE_ANSWER } from "./client";
import { errorWording } from "./errorCodes";

/** The text shown for a failed call, with the service's message after it when there is one. */
export function errorText(err: unknown, t: TFunction, fallback: string): string {
  const { message, detail } = describeError(err, t, fallback);
  return detail ? t("common:errors.withDetail", { message, detail }) : message;
}

export interface ErrorDescription {
  /** What happened, in the page's language where the client knows it. */
  message: string;
  /** The technical text, shown after the message. */
  detail?: string;
}

/**
 * A failed call in the page's words: by its code (errorCodes.ts), else by its status, else the
 * view's fallback; the service's message follows as the detail. Other failures (the network)
 * keep their own text.
 */
export function describeError(err: unknown, t: TFunction, fallback: string): ErrorDescription {
  if (err instanceof ApiError) {
    if (err.code === UNREADABLE_ANSWER) return { message: t("common:errors.unreadable") };
    const wording = errorWording(err.code, err.status);
    if (wording.kind === "platform") return describePlatformText(err.message, t);
    const detail = err.message.trim() || undefined;
    if (wording.kind === "fallback") return { message: fallback, detail };
    return { message: t(wording.key), detail: wording.withMessage ? detail : undefined };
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
