// The home page's strip with the community server's state and some online heads.
import { communityServerAddress } from '../../lib/config';
import { avatarUrl } from '../../lib/images';
import { playerList, type ServerStatus } from '../../lib/serverStatus';

export const WIDGET_HEADS = 5;

export default function ServerWidget({ status, onOpen }: { status: ServerStatus; onOpen: () => void }) {
  const list = playerList(status);
  const heads = list.slice(0, WIDGET_HEADS);
  const info = status.online
    ? status.players
      ? `${status.players.online ?? 0} Spieler online`
      : 'Online'
    : 'Offline';
  return (
    <div className="server-widget">
      <button type="button" className="sw-main btn ghost" onClick={onOpen}>
        <span className={`sw-dot ${status.online ? 'on' : 'off'}`} />
        <span className="sw-name">{communityServerAddress}</span>
        <span className="sw-info">{info}</span>
        {heads.length > 0 && (
          <span className="sw-heads">
            {heads.map((p, i) => (
              <img
                key={`${p.uuid}-${i}`}
                className="sw-head"
                src={avatarUrl(p.uuid, 32)}
                style={{ width: 22, height: 22 }}
                title={p.name_clean}
                alt={p.name_clean}
              />
            ))}
            {list.length > WIDGET_HEADS && <span className="sw-head-more">+{list.length - WIDGET_HEADS}</span>}
          </span>
        )}
        <span className="sw-go">Zum Server →</span>
      </button>
    </div>
  );
}
