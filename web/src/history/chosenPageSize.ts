// The page size chosen in the history view, kept for the page's life so that coming back to the
// view pages the same way. Until one is chosen the service's default applies and none is sent.
let chosen: number | undefined;

export const chosenPageSize = () => chosen;
export function choosePageSize(size: number) {
  chosen = size;
}
