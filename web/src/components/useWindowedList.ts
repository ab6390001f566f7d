// A list that renders only the rows in and near its scroll box's view (a windowed list), so that a
// list of any length opens and changes without blocking the page. Rows are measured as they
// render, so they may be of any height. The row that holds the focus, and those the caller pins
// (one with an open form), stay rendered when they scroll out of view, so that neither the focus
// nor what was typed is lost; both are kept by their keys, so that rows coming or going before
// them change nothing.
import { defaultRangeExtractor, useVirtualizer, type Virtualizer, type VirtualItem } from "@tanstack/react-virtual";
import { type CSSProperties, type FocusEvent, useCallback, useRef } from "react";

type Key = number | string;

interface Options<T> {
  items: readonly T[];
  keyOf(item: T): Key;
  /** The box that scrolls the list. */
  scrollBox(): HTMLElement | null;
  /** A row's height before it is measured, in pixels. */
  estimate: number;
  /** Keys of rows to keep rendered. */
  pinned?: readonly Key[];
  /**
   * The list reads from its end (a message thread): while the reader is at the end, rows that
   * grow or come at the end keep it in view; elsewhere the row in view stays where it is.
   */
  fromEnd?: boolean;
}

// While the list scrolls, no row's size moves the scroll position: that would stop the browser's
// own scrolling (a key's, a wheel's) half way. While it is still, the library's own rule holds: a
// row found or resized above the view moves the position with it, and no other row does. The
// library takes a rule of the caller's in place of its whole rule, so the caller's is given only
// while the list scrolls.
const NEVER = () => false;
const stillOnly = new WeakSet<object>();
function adjustOnlyWhileStill(virtualizer: Virtualizer<HTMLElement, Element>) {
  if (stillOnly.has(virtualizer)) return;
  stillOnly.add(virtualizer);
  Object.defineProperty(virtualizer, "shouldAdjustScrollPositionOnItemSizeChange", {
    configurable: true,
    get: () => (virtualizer.isScrolling ? NEVER : undefined),
  });
}

export function useWindowedList<T>({ items, keyOf, scrollBox, estimate, pinned = [], fromEnd = false }: Options<T>) {
  const focused = useRef<Key | undefined>(undefined);
  // The index of each key, built when a kept row asks for it and the items have changed.
  const indexes = useRef<{ of: readonly T[]; at: Map<Key, number> } | undefined>(undefined);
  const indexOf = (key: Key) => {
    if (indexes.current?.of !== items) indexes.current = { of: items, at: new Map(items.map((item, i) => [keyOf(item), i])) };
    return indexes.current.at.get(key);
  };
  // One key function per list of items: a new one makes the library lay out every row again.
  // eslint-disable-next-line react-hooks/exhaustive-deps
  const getItemKey = useCallback((i: number) => keyOf(items[i]), [items]);
  const virtualizer = useVirtualizer({
    count: items.length,
    getScrollElement: scrollBox,
    estimateSize: () => estimate,
    overscan: 6,
    getItemKey,
    anchorTo: fromEnd ? "end" : "start",
    followOnAppend: fromEnd,
    rangeExtractor: (range) => {
      const shown = defaultRangeExtractor(range);
      const keys = focused.current === undefined ? pinned : [focused.current, ...pinned];
      if (keys.length === 0) return shown;
      const kept = keys
        .map(indexOf)
        .filter((i): i is number => i !== undefined && i < range.count && !shown.includes(i));
      return kept.length === 0 ? shown : [...new Set([...shown, ...kept])].sort((a, b) => a - b);
    },
  });
  adjustOnlyWhileStill(virtualizer);

  /** The list element's props: its full height, and the focus kept track of. */
  const listProps = {
    style: { position: "relative", height: virtualizer.getTotalSize() } as CSSProperties,
    onFocus: (e: FocusEvent<HTMLElement>) => {
      const row = (e.target as HTMLElement).closest<HTMLElement>("[data-index]");
      const item = row ? items[Number(row.dataset.index)] : undefined;
      focused.current = item === undefined ? undefined : keyOf(item);
    },
    onBlur: (e: FocusEvent<HTMLElement>) => {
      if (!e.currentTarget.contains(e.relatedTarget as Node | null)) focused.current = undefined;
    },
  };

  /** A row's props: its place, its measuring, and its position in the whole list for assistive technology. */
  const rowProps = (row: VirtualItem) => ({
    "data-index": row.index,
    ref: virtualizer.measureElement,
    "aria-setsize": items.length,
    "aria-posinset": row.index + 1,
    style: {
      position: "absolute",
      top: 0,
      left: 0,
      width: "100%",
      transform: `translateY(${row.start}px)`,
    } as CSSProperties,
  });

  return { virtualizer, rows: virtualizer.getVirtualItems(), listProps, rowProps };
}
