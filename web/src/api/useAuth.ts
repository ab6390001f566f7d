// The sign-in state as the page's parts read it.
import { useQuery } from "@tanstack/react-query";
import { authQuery, isSignInRequired } from "./auth";
import type { ClientAuthStatusDTO } from "./types";

export interface AuthState {
  auth: ClientAuthStatusDTO | undefined;
  signInRequired: boolean;
  /** An answer has arrived, sign-in is not required, and no new auth/me call is under way. */
  signedIn: boolean;
  /** Comments, outdated marks and chat can be relayed for this browser. */
  nimbroClient: boolean;
}

export function useAuth(): AuthState {
  const q = useQuery(authQuery);
  const auth = q.data;
  const signInRequired = isSignInRequired(auth);
  return {
    auth,
    signInRequired,
    signedIn: auth !== undefined && !signInRequired && !q.isFetching,
    nimbroClient: auth?.nimbroClient === true,
  };
}
