// The library's instance list: the filter field and the rows; only the rows in view are in the document.
import type { Instance } from '../../bridge';
import { useVirtualRows } from '../useVirtualRows';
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

export default function InstanceList(p: InstanceListProps) {
  const { shown, selectedId } = p;
  const { scrollRef, rowsRef, rowsStyle, placed, measure } = useVirtualRows<HTMLDivElement>(shown, selectedId, p.total > 0);

  return (
    <div className="instance-list" ref={scrollRef}>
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
      <div ref={rowsRef} className="instance-rows" style={rowsStyle}>
        {placed.map(({ index, top }) => {
          const inst = shown[index];
          return (
            <InstanceRow
              key={inst.id}
              index={index}
              top={top}
              measure={measure}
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
