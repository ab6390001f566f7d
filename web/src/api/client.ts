// The one way the client calls the service: JSON under /api/client/v1 on the page's own origin,
// cookies included, "Content-Type: application/json" on every call.

export const API_PREFIX = "/api/client/v1";

export class ApiError extends Error {
  readonly status: number;
  readonly code: string;
  readonly details: unknown;

  constructor(status: number, code: string, message: string, details?: unknown) {
    super(message);
    this.name = "ApiError";
    this.status = status;
    this.code = code;
    this.details = details;
  }
}

/** Thrown when a success status carries text that is not JSON. */
export const UNREADABLE_ANSWER = "UNREADABLE_ANSWER";

export type Query = Record<string, string | number | undefined>;

export function apiPath(path: string, query?: Query): string {
  let url = API_PREFIX + path;
  if (query) {
    const params = new URLSearchParams();
    for (const [k, v] of Object.entries(query)) if (v !== undefined) params.set(k, String(v));
    const q = params.toString();
    if (q) url += "?" + q;
  }
  return url;
}

function parseBody(text: string): { ok: true; value: unknown } | { ok: false } {
  if (text.trim() === "") return { ok: true, value: {} };
  try {
    return { ok: true, value: JSON.parse(text) };
  } catch {
    return { ok: false };
  }
}

export async function apiCall<T>(
  method: "GET" | "POST" | "PATCH" | "DELETE",
  path: string,
  options: { query?: Query; body?: unknown; signal?: AbortSignal } = {},
): Promise<T> {
  const res = await fetch(apiPath(path, options.query), {
    method,
    credentials: "include",
    headers: { "Content-Type": "application/json" },
    body: options.body === undefined ? undefined : JSON.stringify(options.body),
    signal: options.signal,
  });
  const parsed = parseBody(await res.text());
  if (res.status < 200 || res.status > 299) {
    // The error body is {"error": {"code", "message"}}.
    const outer = (parsed.ok ? parsed.value : {}) as Record<string, unknown> | null;
    const inner = outer?.error;
    const body = (typeof inner === "object" && inner !== null ? inner : outer) as Record<
      string,
      unknown
    > | null;
    const code = typeof body?.code === "string" ? body.code : "";
    const message =
      typeof body?.message === "string" && body.message !== "" ? body.message : `HTTP ${res.status}`;
    throw new ApiError(res.status, code, message, body?.details);
  }
  if (!parsed.ok) throw new ApiError(res.status, UNREADABLE_ANSWER, "");
  return (parsed.value ?? {}) as T;
}

export const api = {
  get: <T>(path: string, query?: Query, signal?: AbortSignal) =>
    apiCall<T>("GET", path, { query, signal }),
  post: <T>(path: string, body?: unknown, query?: Query) =>
    apiCall<T>("POST", path, { body, query }),
  patch: <T>(path: string, body: unknown) => apiCall<T>("PATCH", path, { body }),
  del: <T>(path: string, query?: Query) => apiCall<T>("DELETE", path, { query }),
};
