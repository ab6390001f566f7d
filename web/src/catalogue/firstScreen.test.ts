import { expect, it } from "vitest";
import { cardsOnFirstScreen } from "./firstScreen";

const KIT_BREAKPOINTS = { xs: "36em", sm: "48em", md: "62em", lg: "75em", xl: "88em" };

it.each([
  ["a phone", 390, 844, 3],
  ["a small tablet, two columns", 800, 1000, 8],
  ["a laptop, three columns", 1280, 800, 9],
  ["a large screen, four columns", 1920, 1080, 16],
  ["exactly at the three-column breakpoint", 1200, 700, 6],
  ["a window hardly taller than what lies above the cards: one row", 1200, 320, 3],
  ["a window lower than that: still one row", 1200, 200, 3],
])("%s (%ix%i) shows %i cards on its first screen", (_name, width, height, cards) => {
  expect(cardsOnFirstScreen(KIT_BREAKPOINTS, width, height)).toBe(cards);
});
