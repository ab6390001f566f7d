// A request sent before the query that needs its answer has run: the page's first full load
// sends its first calls as soon as the answers before them arrive, not after a render.

export interface EarlyRequest<T> {
  /**
   * Sends the request now; the query's next run takes its answer. With `use`, a successful answer
   * that no run has taken yet goes to `use` instead (a failure stays for the next take).
   */
  send(use?: (answer: T) => void): Promise<T>;
  /** The answer of the request sent early, once; after that (or without one), a new request. */
  take(): Promise<T>;
  /** The answer of the request sent early, once; after that (or without one), none. */
  takeSent(): Promise<T> | undefined;
}

export function earlyRequest<T>(ask: () => Promise<T>): EarlyRequest<T> {
  let sent: Promise<T> | undefined;
  // The methods are taken on their own too (a query's function is `take`).
  const takeSent = () => {
    const answer = sent;
    sent = undefined;
    return answer;
  };
  return {
    send(use) {
      const request = ask();
      sent = request;
      // The query that takes it handles a failure; until then it is not an unhandled one.
      request.catch(() => undefined);
      if (use) {
        // After what is chained on the request as it is sent: the calls that wait for this answer
        // go out before the answer is stored.
        request.then(
          (answer) =>
            queueMicrotask(() => {
              if (sent !== request) return;
              sent = undefined;
              use(answer);
            }),
          () => undefined,
        );
      }
      return request;
    },
    take: () => takeSent() ?? ask(),
    takeSent,
  };
}
