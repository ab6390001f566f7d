import { lazy, useState, type ComponentType } from "react";

export interface LazyView {
  /** Renders the view; its code is fetched on the first render that needs it. */
  View: ComponentType;
  /** Fetches the code now; resolves once it has arrived (or failed). */
  load(): Promise<void>;
}

/**
 * A view whose code is fetched on first use. Once the code is there, the view renders in the same
 * pass: React.lazy alone suspends its first render even then, and the content behind a suspended
 * boundary is revealed only after React's fallback throttle.
 */
export function lazyView(fetchCode: () => Promise<{ default: ComponentType }>): LazyView {
  let loaded: ComponentType | undefined;
  let fetching: Promise<{ default: ComponentType }> | undefined;
  const fetchOnce = () =>
    (fetching ??= fetchCode().then((module) => {
      loaded = module.default;
      return module;
    }));
  const Suspending = lazy(fetchOnce);
  function View() {
    // One component type for the life of this element, so that nothing of the view remounts.
    const [Shown] = useState<ComponentType>(() => loaded ?? Suspending);
    return <Shown />;
  }
  return {
    View,
    load: () => fetchOnce().then(
      () => undefined,
      () => undefined,
    ),
  };
}
