// A request sent before the query that needs its answer has run: the page's first full load
// sends its first calls as soon as the answers before them arrive, not after a render.

export interface EarlyRequest<T> {
  /** Sends the request now; the query's next run takes its answer. */
  send(): Promise<T>;
  /** The answer of the request sent early, once; after that (or without one), a new request. */
  take(): Promise<T>;
}

export function earlyRequest<T>(ask: () => Promise<T>): EarlyRequest<T> {
  let sent: Promise<T> | undefined;
  return {
    send() {
      sent = ask();
      // The query that takes it handles a failure; until then it is not an unhandled one.
      sent.catch(() => undefined);
      return sent;
    },
    take() {
      const answer = sent ?? ask();
      sent = undefined;
      return answer;
    },
  };
}
