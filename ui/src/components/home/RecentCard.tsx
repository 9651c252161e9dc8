// One instance card of the home page (favourites and recently played).
import type { CSSProperties } from 'react';
import type { Instance } from '../../bridge';
import { cardColor } from '../../lib/home';
import { instanceEmoji } from '../../lib/instancePrefs';
import { loaderLabel } from '../../lib/loaders';
import { webImageUrl } from '../../lib/modrinth';
import { formatPlayTime, playStats } from '../../lib/playstats';
import { relativeTime } from '../../lib/timeText';

export default function RecentCard({
  instance,
  recent,
  now,
  onOpen,
}: {
  instance: Instance;
  /** recently played cards show the modpack icon and the relative time */
  recent: boolean;
  now: number;
  onOpen: (id: string) => void;
}) {
  const emoji = instanceEmoji(instance.id);
  const icon = recent ? webImageUrl(instance.modpack?.icon_url) : null;
  const minutes = playStats(instance.id).minutes;
  return (
    <button
      type="button"
      className="recent-card"
      style={{ '--card-color': cardColor(instance.id) } as CSSProperties}
      onClick={() => onOpen(instance.id)}
    >
      {icon ? (
        <div className="recent-card-art">
          <img src={icon} alt="" width={56} height={56} />
        </div>
      ) : emoji ? (
        <div className="recent-card-art">{emoji}</div>
      ) : (
        <div className="recent-card-art initial">{instance.name.charAt(0).toUpperCase()}</div>
      )}
      <div className="recent-card-body">
        <div className="recent-card-name">{instance.name}</div>
        <div className="hint small">
          {loaderLabel(instance.loader)} · MC {instance.version_id}
          {minutes >= 1 && ` · ⏱️ ${formatPlayTime(minutes)}`}
        </div>
        {recent && instance.last_played && (
          <div className="hint small">{relativeTime(instance.last_played, now)}</div>
        )}
      </div>
    </button>
  );
}
