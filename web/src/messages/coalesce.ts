// Loads that events ask for, coalesced: at most one runs, and at most one more is due after it.
// An event may tell of a change made after the load under way began, so that load is not enough;
// one more after it sees every change told until it starts. Further events meanwhile add nothing.

/** Calls `load` for each call of the answer, but never two at a time nor more than one late. */
export function coalesce(load: () => Promise<unknown>): () => void {
  let running = false;
  let due = false;
  const run = () => {
    running = true;
    due = false;
    void load()
      .catch(() => undefined)
      .finally(() => {
        running = false;
        if (due) run();
      });
  };
  return () => {
    if (running) due = true;
    else run();
  };
}
