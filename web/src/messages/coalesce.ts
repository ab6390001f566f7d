// Loads that events ask for, coalesced: at most one runs, and at most one more is due after it.
// An event may tell of a change made after the load under way began, whoever began it (the
// Refresh button, a send, the view's first load, this coalescing itself), so that load is not
// enough: one more starts once it has ended, and sees every change told until then. Further
// events meanwhile add nothing.

/** One list's loads, as the coalescing sees them. */
export interface ListLoads {
  /** Loads the list, joining a load under way. */
  start(): Promise<unknown>;
  /** The load of the list under way now, whoever started it; none when the list is idle. */
  underWay(): Promise<unknown> | undefined;
}

/**
 * What an event calls: a load of the list that starts after the call, never two at a time, and
 * never more than one waiting for the load under way to end.
 */
export function coalesce(list: ListLoads): () => void {
  // The load that the next one waits for, and whether an event asked for that next one.
  let watched: Promise<unknown> | undefined;
  let due = false;
  const watch = (load: Promise<unknown>) => {
    watched = load;
    void load
      .catch(() => undefined)
      .then(() => {
        // A load that another replaced (a send restarts the load under way) hands over to it.
        if (watched !== load) return;
        watched = undefined;
        if (!due) return;
        due = false;
        // A load under way now began after the last event (that event saw the watched one under
        // way, and a list has one load at a time), so joining it is enough.
        watch(list.start());
      });
  };
  return () => {
    const current = list.underWay();
    if (current) {
      due = true;
      if (current !== watched) watch(current);
    } else if (watched) {
      // The watched load has ended and its end is about to be handled: it starts the next.
      due = true;
    } else {
      watch(list.start());
    }
  };
}
