// The Install view's first showing of cards draws those that its first screen can show at once,
// and the rest of the page (with the page list below it) in a transition right after: the first
// screen then comes without waiting for cards that lie below it.
import { type MantineBreakpoint, useMantineTheme } from "@mantine/core";
import { startTransition, useEffect, useState } from "react";
import { CARD_COLUMNS } from "./CatalogueStates";

// About a card's height; hardly any is lower, so the count errs on the side of more cards.
const CARD_HEIGHT_PX = 200;
// The top bar, the view's heading and the search field above the cards take at least this much of
// the window at every width (more with an announcement or the phone's stacked controls).
const ABOVE_CARDS_PX = 300;

/**
 * The cards a window of this size shows on its first screen: the grid's columns at its width
 * (the kit's breakpoints, in em of 16 px), times the rows of cards that its height holds below
 * what lies above them (at least one).
 */
export function cardsOnFirstScreen(
  breakpoints: Record<MantineBreakpoint, string>,
  width: number,
  height: number,
): number {
  let columns = CARD_COLUMNS.base;
  for (const [name, n] of Object.entries(CARD_COLUMNS)) {
    if (name !== "base" && width >= parseFloat(breakpoints[name as MantineBreakpoint]) * 16) columns = n;
  }
  return columns * Math.max(1, Math.ceil((height - ABOVE_CARDS_PX) / CARD_HEIGHT_PX));
}

/** How many of the page's cards to draw now: those of the first screen, then (undefined) all. */
export function useFirstScreenCards(showsCards: boolean): number | undefined {
  const { breakpoints } = useMantineTheme();
  const [first, setFirst] = useState(true);
  useEffect(() => {
    if (showsCards && first) startTransition(() => setFirst(false));
  }, [showsCards, first]);
  return first ? cardsOnFirstScreen(breakpoints, window.innerWidth, window.innerHeight) : undefined;
}
