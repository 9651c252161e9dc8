// The discover page's side column "Installieren in": the instances to install into; only the rows in view are in
// the document.
import { memo } from 'react';
import type { Instance } from '../../bridge';
import { instanceGradient } from '../../lib/instanceGradient';
import { loaderLabel } from '../../lib/loaders';
import { initialOf, webImageUrl } from '../../lib/modrinth';
import { useVirtualRows } from '../useVirtualRows';

export interface TargetListProps {
  /** null until `list_instances` has answered */
  instances: readonly Instance[] | null;
  targetId: string | null;
  onChoose: (inst: Instance) => void;
}

function InstanceIcon({ inst }: { inst: Instance }) {
  const src = webImageUrl(inst.modpack?.icon_url);
  if (src) return <img className="instance-icon" src={src} alt="" />;
  return (
    <div className="instance-icon" style={{ background: instanceGradient(inst.id) }}>
      {initialOf(inst.name)}
    </div>
  );
}

interface TargetRowProps {
  inst: Instance;
  active: boolean;
  index: number;
  top: number;
  measure: (el: HTMLElement | null) => void;
  onChoose: (inst: Instance) => void;
}

const TargetRow = memo(function TargetRow({ inst, active, index, top, measure, onChoose }: TargetRowProps) {
  return (
    <button
      type="button"
      ref={measure}
      className={active ? 'instance-row active' : 'instance-row'}
      data-index={index}
      style={{ position: 'absolute', left: 0, top }}
      onClick={() => onChoose(inst)}
    >
      <InstanceIcon inst={inst} />
      <div className="instance-meta-block">
        <div className="instance-name">{inst.name}</div>
        <div className="instance-meta">
          {loaderLabel(inst.loader)} · {inst.version_id}
        </div>
      </div>
    </button>
  );
});

const NONE: readonly Instance[] = [];

export default function TargetList({ instances, targetId, onChoose }: TargetListProps) {
  const rows = instances ?? NONE;
  const { scrollRef, rowsRef, rowsStyle, placed, measure } = useVirtualRows<HTMLElement>(rows, targetId, rows.length > 0);
  return (
    <aside className="discover-aside" ref={scrollRef}>
      <div className="discover-aside-title">Installieren in</div>
      {instances === null ? (
        <div className="hint">Lade...</div>
      ) : rows.length === 0 ? (
        <div className="hint">Erstmal ein Modpack erstellen.</div>
      ) : (
        <div ref={rowsRef} className="discover-instance-list" style={rowsStyle}>
          {placed.map(({ index, top }) => {
            const inst = rows[index];
            return (
              <TargetRow
                key={inst.id}
                inst={inst}
                active={inst.id === targetId}
                index={index}
                top={top}
                measure={measure}
                onChoose={onChoose}
              />
            );
          })}
        </div>
      )}
    </aside>
  );
}
