// Instance lists that draw only the rows in view (@tanstack/react-virtual): a scrolling box holds a rows box of
// the full height, each row is placed absolutely in it and measured once shown.
import { useCallback, useLayoutEffect, useRef, useState, type CSSProperties, type RefObject } from 'react';
import { useVirtualizer } from '@tanstack/react-virtual';

// a row is 40 px of icon, 2 × 10 px of padding and 2 × 1 px of border; rows are measured once shown
const ROW_ESTIMATE = 62;
// the lists' gap between rows
const ROW_GAP = 6;

/** A row in view: its index in the list and its top edge inside the rows box. */
export interface PlacedRow {
  index: number;
  top: number;
}

export interface VirtualRows<S extends HTMLElement> {
  /** the scrolling box */
  scrollRef: RefObject<S | null>;
  /** the rows box inside it, styled with `rowsStyle` */
  rowsRef: RefObject<HTMLDivElement | null>;
  rowsStyle: CSSProperties;
  placed: PlacedRow[];
  /** the ref of each row element, which carries `data-index` */
  measure: (el: HTMLElement | null) => void;
}

/**
 * `rows` in their order; the row of `selectedId` is brought into view whenever the selection moves.
 * `layoutKey` changes when something above the rows inside the scrolling box comes or goes.
 */
export function useVirtualRows<S extends HTMLElement>(
  rows: readonly { id: string }[],
  selectedId: string | null,
  layoutKey: unknown,
): VirtualRows<S> {
  const scrollRef = useRef<S>(null);
  const rowsRef = useRef<HTMLDivElement>(null);
  // where the rows start inside the scrolling box
  const [rowsTop, setRowsTop] = useState(0);

  // a new key function makes the virtualizer place every row again; it changes only with the rows
  const itemKey = useCallback((index: number) => rows[index]?.id ?? index, [rows]);
  const virtualizer = useVirtualizer({
    count: rows.length,
    getScrollElement: () => scrollRef.current,
    estimateSize: () => ROW_ESTIMATE,
    getItemKey: itemKey,
    gap: ROW_GAP,
    overscan: 6,
    scrollMargin: rowsTop,
  });

  useLayoutEffect(() => {
    const box = scrollRef.current;
    const inner = rowsRef.current;
    if (!box || !inner) return;
    const top = inner.getBoundingClientRect().top - box.getBoundingClientRect().top + box.scrollTop;
    setRowsTop((old) => (Math.abs(old - top) < 0.5 ? old : top));
  }, [layoutKey]);

  // a selection made elsewhere (opened for an instance, a copy just made) is brought into view
  useLayoutEffect(() => {
    const selectedIndex = selectedId ? rows.findIndex((i) => i.id === selectedId) : -1;
    if (selectedIndex < 0) return;
    // a row drawn in full view stays where it is: with rows that have just come, the virtualizer still knows the
    // box's old height and place of the rows and would scroll the first row over what lies above it
    const box = scrollRef.current;
    const row = rowsRef.current?.querySelector(`[data-index="${selectedIndex}"]`);
    if (box && row) {
      const b = box.getBoundingClientRect();
      const r = row.getBoundingClientRect();
      const top = b.top + box.clientTop;
      if (r.top >= top - 0.5 && r.bottom <= top + box.clientHeight + 0.5) return;
    }
    virtualizer.scrollToIndex(selectedIndex, { align: 'auto' });
    // only when the selection moves, not on every change of the list
  }, [selectedId]);

  return {
    scrollRef,
    rowsRef,
    rowsStyle: { position: 'relative', flex: 'none', width: '100%', height: virtualizer.getTotalSize() },
    placed: virtualizer.getVirtualItems().map((item) => ({ index: item.index, top: item.start - rowsTop })),
    measure: virtualizer.measureElement,
  };
}
