// The library's instance list: the filter field and the rows; only the rows in view are in the document.
import { useCallback, useLayoutEffect, useRef, useState } from 'react';
import { useVirtualizer } from '@tanstack/react-virtual';
import type { Instance } from '../../bridge';
import InstanceRow from './InstanceRow';
import { statusOf, type StatusMap } from './status';

export interface InstanceListProps {
  /** every instance, for the empty state and the filter field */
  total: number;
  /** the rows to show, in order */
  shown: readonly Instance[];
  selectedId: string | null;
  statuses: StatusMap;
  isFavorite: (id: string) => boolean;
  prefsTick: number;
  filter: string;
  onFilter: (text: string) => void;
  onSelect: (id: string) => void;
  onCreate: () => void;
}

// a row is 40 px of icon, 2 × 10 px of padding and 2 × 1 px of border; rows are measured once shown
const ROW_ESTIMATE = 62;
// the list's gap between rows
const ROW_GAP = 6;

export default function InstanceList(p: InstanceListProps) {
  const { shown, selectedId } = p;
  const listRef = useRef<HTMLDivElement>(null);
  const rowsRef = useRef<HTMLDivElement>(null);
  // where the rows start inside the scrolling list (below the filter field)
  const [rowsTop, setRowsTop] = useState(0);

  // a new key function makes the virtualizer place every row again; it changes only with the rows
  const itemKey = useCallback((index: number) => shown[index]?.id ?? index, [shown]);
  const virtualizer = useVirtualizer({
    count: shown.length,
    getScrollElement: () => listRef.current,
    estimateSize: () => ROW_ESTIMATE,
    getItemKey: itemKey,
    gap: ROW_GAP,
    overscan: 6,
    scrollMargin: rowsTop,
  });

  useLayoutEffect(() => {
    const list = listRef.current;
    const rows = rowsRef.current;
    if (!list || !rows) return;
    const top = rows.getBoundingClientRect().top - list.getBoundingClientRect().top + list.scrollTop;
    setRowsTop((old) => (Math.abs(old - top) < 0.5 ? old : top));
  }, [p.total > 0]);

  // a selection made elsewhere (opened for an instance, a copy just made) is brought into view
  useLayoutEffect(() => {
    const selectedIndex = selectedId ? shown.findIndex((i) => i.id === selectedId) : -1;
    if (selectedIndex >= 0) virtualizer.scrollToIndex(selectedIndex, { align: 'auto' });
    // only when the selection moves, not on every change of the list
  }, [selectedId]);

  const items = virtualizer.getVirtualItems();
  return (
    <div className="instance-list" ref={listRef}>
      {p.total > 0 ? (
        <input
          className="search-input library-search"
          placeholder="🔍  Suchen..."
          value={p.filter}
          onChange={(e) => p.onFilter(e.target.value)}
        />
      ) : (
        <div className="empty">
          <p>Noch keine Modpacks.</p>
          <button type="button" className="btn primary" onClick={p.onCreate}>
            Erstes Modpack erstellen
          </button>
        </div>
      )}
      <div
        ref={rowsRef}
        className="instance-rows"
        style={{ position: 'relative', flex: 'none', width: '100%', height: virtualizer.getTotalSize() }}
      >
        {items.map((item) => {
          const inst = shown[item.index];
          return (
            <InstanceRow
              key={inst.id}
              index={item.index}
              top={item.start - rowsTop}
              measure={virtualizer.measureElement}
              instance={inst}
              active={inst.id === selectedId}
              favorite={p.isFavorite(inst.id)}
              status={statusOf(p.statuses, inst.id)}
              onSelect={p.onSelect}
              prefsTick={p.prefsTick}
            />
          );
        })}
      </div>
    </div>
  );
}
