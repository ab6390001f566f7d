// A conversation that another part of the page asks the Messages view to open (Contact
// publisher on the detail page). The request waits here until the view takes it.
import { useCallback, useSyncExternalStore } from "react";
import { useShell } from "../page/ShellContext";

export interface ConversationRequest {
  sourceId: number;
  conversationId: number;
}

let pending: ConversationRequest | undefined;
const listeners = new Set<() => void>();

function subscribe(listener: () => void) {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

/** Asks the Messages view to select this conversation when it shows next (or at once). */
export function requestConversation(sourceId: number, conversationId: number): void {
  pending = { sourceId, conversationId };
  listeners.forEach((l) => l());
}

/** The request not yet taken, for the Messages view. */
export function useRequestedConversation(): ConversationRequest | undefined {
  return useSyncExternalStore(subscribe, () => pending);
}

/** The view took the request: it is not applied again. */
export function takeRequestedConversation(request: ConversationRequest): void {
  if (pending === request) {
    pending = undefined;
    listeners.forEach((l) => l());
  }
}

/** Opens the Messages view on a conversation (closing the detail page). */
export function useOpenConversation(): (sourceId: number, conversationId: number) => void {
  const { navigate } = useShell();
  return useCallback(
    (sourceId, conversationId) => {
      requestConversation(sourceId, conversationId);
      navigate("messages");
    },
    [navigate],
  );
}
