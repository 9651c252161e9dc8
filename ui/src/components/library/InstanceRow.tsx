// One row of the instance list: icon, name (with the favourite star), loader, version, play time and status dot.
import { memo } from 'react';
import type { Instance } from '../../bridge';
import { loaderLabel } from '../../lib/loaders';
import { formatPlayTime, playStats } from '../../lib/playstats';
import InstanceIcon from './InstanceIcon';
import type { InstanceStatus } from './status';

export interface InstanceRowProps {
  instance: Instance;
  active: boolean;
  favorite: boolean;
  status: InstanceStatus;
  onSelect: (id: string) => void;
  /** placement inside the virtual list: its index, its top edge and the measuring of its height */
  index?: number;
  top?: number;
  measure?: (el: HTMLDivElement | null) => void;
  /** changes when favourites or icons in local storage changed */
  prefsTick?: number;
}

function InstanceRow({ instance, active, favorite, status, onSelect, index, top, measure }: InstanceRowProps) {
  const minutes = playStats(instance.id).minutes;
  return (
    <div
      ref={measure}
      role="button"
      className={active ? 'instance-row active' : 'instance-row'}
      data-instance={instance.id}
      data-index={index}
      style={top === undefined ? undefined : { position: 'absolute', left: 0, top }}
      onClick={() => onSelect(instance.id)}
    >
      <InstanceIcon instance={instance} />
      <div className="instance-meta-block">
        <div className="instance-name">
          {favorite && (
            <span className="fav-star" title="Favorit">
              ⭐{' '}
            </span>
          )}
          {instance.name}
        </div>
        <div className="instance-meta">
          {loaderLabel(instance.loader)} · {instance.version_id}
          {minutes >= 1 && ` · ⏱️ ${formatPlayTime(minutes)}`}
        </div>
      </div>
      {status.kind === 'installing' && <span className="dot installing" title="Lädt" />}
      {status.kind === 'running' && <span className="dot running" title="Läuft" />}
    </div>
  );
}

export default memo(InstanceRow);
