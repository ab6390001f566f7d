// Every error code that the service answers with, by area, and the statuses each comes with.
// The page tells each in its own words (common:errors.<code>), the service's message after it.
export const SERVICE_ERROR_CODES = {
  // Every guarded route, and every JSON request body.
  CLIENT_AUTH_REQUIRED: [401],
  INVALID_JSON: [400],
  // Sign-in: its start and the provider's callback.
  OIDC_STATE_FAILED: [500],
  OIDC_DENIED: [401],
  OIDC_STATE_MISSING: [400],
  OIDC_STATE_INVALID: [400],
  OIDC_STATE_MISMATCH: [400],
  OIDC_EXCHANGE_FAILED: [401],
  OIDC_TOKEN_MISSING: [401],
  OIDC_TOKEN_INVALID: [401],
  OIDC_NONCE_MISMATCH: [401],
  OIDC_CLAIMS_INVALID: [401],
  OIDC_ID_MISSING: [401],
  // Settings.
  SETTING_LOAD_FAILED: [500],
  SETTING_SAVE_FAILED: [500],
  // Sources.
  VALIDATION_ERROR: [422],
  SOURCE_URL_NOT_ALLOWED: [422],
  SOURCE_EXISTS: [409],
  SOURCE_LIST_FAILED: [500],
  SOURCE_CREATE_FAILED: [500],
  SOURCE_NOT_FOUND: [404],
  SOURCE_LOAD_FAILED: [500],
  SOURCE_UPDATE_FAILED: [500],
  SOURCE_DELETE_FAILED: [500],
  INVALID_ID: [400],
  // Sync: the status tells what went wrong (SYNC_STATUSES).
  SOURCE_SYNC_FAILED: [401, 404, 422, 500, 502],
  // Catalogue and images.
  INVALID_SOURCE_ID: [400],
  APP_LIST_FAILED: [500],
  APP_NOT_FOUND: [404],
  APP_LOAD_FAILED: [500],
  ASSET_NOT_FOUND: [404],
  // Installs, install tasks, installed apps, update runs, update policies, history.
  VERSION_NOT_FOUND: [422],
  NO_INSTALLABLE_VERSION: [422],
  MIRROR_NOT_AVAILABLE: [422],
  PACKAGE_NOT_VERIFIABLE: [422],
  INSTALL_IN_PROGRESS: [409],
  INSTALL_FAILED: [502],
  NIMBRO_SDK_UNAVAILABLE: [502],
  INVALID_TASK_ID: [400],
  INSTALL_TASK_NOT_FOUND: [404],
  UPDATE_POLICY_LOAD_FAILED: [500],
  INVALID_UPDATE_CANDIDATE: [400],
  UPDATE_QUEUE_NOT_RUNNING: [404, 409],
  INVALID_PACKAGE_ID: [400],
  UPDATE_POLICY_SAVE_FAILED: [500],
  HISTORY_LIST_FAILED: [500],
  // Comments, outdated marks and chat, relayed to the source.
  NIMBRO_CLIENT_REQUIRED: [403],
  CHAT_DISABLED: [403],
  COMMENTS_DISABLED: [403],
  COMMENT_CREATE_FAILED: [500],
  INVALID_COMMENT_ID: [400],
  REQUEST_TOO_LARGE: [413],
  INVALID_BODY: [400],
  SOURCE_URL_INVALID: [422],
  SOURCE_APP_ID_MISSING: [422],
  SOURCE_COMMENT_FAILED: [502],
  SOURCE_CHAT_FAILED: [502],
  SOURCE_RESPONSE_TOO_LARGE: [502],
  STREAM_LIMIT_REACHED: [503],
  // Every route that waits on a source or the platform: the user's share of the service is taken.
  TOO_MANY_REQUESTS: [503],
  // A platform install or an update run asked for while the service is stopping.
  SERVICE_STOPPING: [503],
} as const satisfies Record<string, readonly number[]>;

/** A catalogue server's own codes, which its relayed answers may carry. */
export const CATALOGUE_SERVER_CODES = [
  "INVALID_CREDENTIALS",
  "ACCOUNT_DISABLED",
  "EMAIL_NOT_VERIFIED",
  "UNAUTHORIZED",
  "FORBIDDEN",
  "NIMBRO_INSTALL_UNAVAILABLE",
  "NIMBRO_INSTALL_FAILED",
] as const;

/** The statuses of a failed sync that have words of their own (common:errors.SOURCE_SYNC_FAILED_<status>). */
const SYNC_STATUSES = [401, 404, 422, 502] as const;

/** Codes whose message is the platform's own failure text: told as unreachable or failed. */
const PLATFORM_CODES = ["INSTALL_FAILED", "NIMBRO_SDK_UNAVAILABLE"] as const;

/** Codes whose message is never shown: the page's words say all there is to say. */
export const WORDS_ONLY_CODES = ["VALIDATION_ERROR", ...CATALOGUE_SERVER_CODES] as const;

/** HTTP statuses told in words (common:errors.status.<status>) when the code is not known. */
const ERROR_STATUSES = [400, 401, 403, 404, 409, 413, 422, 500, 502, 503, 504] as const;

type ErrorWording =
  | { kind: "text"; key: string; withMessage: boolean }
  | { kind: "platform" }
  | { kind: "fallback" };

const has = (list: readonly (string | number)[], value: string | number) => list.includes(value);

/** How the page tells an error answer: by its code, else by its status, else the view's own text. */
export function errorWording(code: string, status: number): ErrorWording {
  if (has(PLATFORM_CODES, code)) return { kind: "platform" };
  const withMessage = !has(WORDS_ONLY_CODES, code);
  if (code === "SOURCE_SYNC_FAILED" && has(SYNC_STATUSES, status)) {
    return { kind: "text", key: `common:errors.${code}_${status}`, withMessage };
  }
  if (Object.hasOwn(SERVICE_ERROR_CODES, code) || has(CATALOGUE_SERVER_CODES, code)) {
    return { kind: "text", key: `common:errors.${code}`, withMessage };
  }
  if (has(ERROR_STATUSES, status)) return { kind: "text", key: `common:errors.status.${status}`, withMessage };
  return { kind: "fallback" };
}
