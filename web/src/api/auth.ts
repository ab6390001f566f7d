// The sign-in state: GET auth/me is the first call of every full load; Log out ends the session.
import { queryOptions } from "@tanstack/react-query";
import { api } from "./client";
import { earlyRequest } from "./early";
import type { ClientAuthStatusDTO } from "./types";

export const authKeys = {
  me: ["auth", "me"] as const,
};

// The page's first auth/me goes out before the first render (startFirstLoad).
export const firstAuthCheck = earlyRequest(() => api.get<ClientAuthStatusDTO>("/auth/me"));

export const authQuery = queryOptions({
  queryKey: authKeys.me,
  queryFn: firstAuthCheck.take,
  staleTime: Infinity,
});

/** Sign-in is on and this browser has no session: only the sign-in panel shows. */
export function isSignInRequired(auth: ClientAuthStatusDTO | undefined): boolean {
  return !!auth && auth.oidcEnabled && !auth.authenticated;
}

export const logout = () => api.post("/auth/logout");
