import { type ComponentType, lazy } from "react";

// Views whose code is fetched on their first render. React keeps a failed fetch for good (the
// network dropped, or the service was updated while the page was open), so the view shows its
// fault until renewFailedViews puts a fresh fetch in its place: the view's Try again.

const failed = new Set<() => void>();

export function lazyView(load: () => Promise<{ default: ComponentType }>): ComponentType {
  const attempt = () =>
    load().catch((err: unknown) => {
      failed.add(renew);
      throw err;
    });
  let Loaded = lazy(attempt);
  const renew = () => {
    Loaded = lazy(attempt);
  };
  return function LazyView() {
    return <Loaded />;
  };
}

/** Each view whose code failed to arrive fetches it anew on its next render. */
export function renewFailedViews(): void {
  for (const renew of failed) renew();
  failed.clear();
}
