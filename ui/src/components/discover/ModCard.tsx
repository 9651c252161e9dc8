// One search hit of the catalogue as a card.
import { formatCount, initialOf, webImageUrl, type SearchHit } from '../../lib/modrinth';

export interface ModCardProps {
  hit: SearchHit;
  installed: boolean;
  onClick: () => void;
}

/** The project's icon, or the first letter of its title when it has none. */
export function ProjectIcon({ hit, big = false }: { hit: SearchHit; big?: boolean }) {
  const src = webImageUrl(hit.icon_url);
  const cls = big ? 'mod-card-icon big' : 'mod-card-icon';
  if (src) return <img className={cls} src={src} alt="" loading="lazy" />;
  return <div className={`${cls} mod-card-icon-fallback`}>{initialOf(hit.title)}</div>;
}

export default function ModCard({ hit, installed, onClick }: ModCardProps) {
  return (
    <button type="button" className={installed ? 'mod-card is-installed' : 'mod-card'} onClick={onClick}>
      {installed && <span className="installed-badge">✓ Installiert</span>}
      <ProjectIcon hit={hit} />
      <div className="mod-card-body">
        <div className="mod-card-title">{hit.title}</div>
        <div className="mod-card-desc">{hit.description}</div>
        <div className="mod-card-meta">
          <span className="mod-card-stat">⬇ {formatCount(hit.downloads)}</span>
          <span className="mod-card-stat">★ {formatCount(hit.follows)}</span>
          <span className="mod-card-stat">by {hit.author}</span>
        </div>
      </div>
    </button>
  );
}
