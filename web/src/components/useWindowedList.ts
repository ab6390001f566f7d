// A list that renders only the rows in and near its scroll box's view (a windowed list), so that a
// list of any length opens and changes without blocking the page. Rows are measured as they
// render, so they may be of any height. The row that holds the focus, and those the caller pins
// (one with an open form), stay rendered when they scroll out of view, so that neither the focus
// nor what was typed is lost.
import { defaultRangeExtractor, useVirtualizer, type VirtualItem } from "@tanstack/react-virtual";
import { type CSSProperties, type FocusEvent, useRef } from "react";

interface Options<T> {
  items: readonly T[];
  keyOf(item: T): number | string;
  /** The box that scrolls the list. */
  scrollBox(): HTMLElement | null;
  /** A row's height before it is measured, in pixels. */
  estimate: number;
  /** Indexes of rows to keep rendered. */
  pinned?: readonly number[];
}

export function useWindowedList<T>({ items, keyOf, scrollBox, estimate, pinned = [] }: Options<T>) {
  const focused = useRef<number | undefined>(undefined);
  const virtualizer = useVirtualizer({
    count: items.length,
    getScrollElement: scrollBox,
    estimateSize: () => estimate,
    overscan: 6,
    getItemKey: (i) => keyOf(items[i]),
    rangeExtractor: (range) => {
      const shown = defaultRangeExtractor(range);
      const kept = [focused.current, ...pinned].filter(
        (i): i is number => i !== undefined && i < range.count && !shown.includes(i),
      );
      return kept.length === 0 ? shown : [...new Set([...shown, ...kept])].sort((a, b) => a - b);
    },
  });
  // A row above the view that turns out taller or shorter than estimated moves the scroll position
  // with it, but not while the list scrolls: that would stop the browser's own scrolling (a key's,
  // a wheel's) half way.
  virtualizer.shouldAdjustScrollPositionOnItemSizeChange = (_row, _delta, instance) => !instance.isScrolling;

  /** The list element's props: its full height, and the focus kept track of. */
  const listProps = {
    style: { position: "relative", height: virtualizer.getTotalSize() } as CSSProperties,
    onFocus: (e: FocusEvent<HTMLElement>) => {
      const row = (e.target as HTMLElement).closest<HTMLElement>("[data-index]");
      focused.current = row ? Number(row.dataset.index) : undefined;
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
