// The community's ranked players, grouped by rank.
import { useEffect, useState, type CSSProperties } from 'react';
import { errorText } from '../bridge';
import { avatarUrl } from '../lib/images';
import { profileUrl, ranksUrl } from '../lib/serverStatus';
import { groupTeam, readTeamPlayers, type TeamPlayer } from '../lib/team';

export default function TeamPage() {
  const [players, setPlayers] = useState<TeamPlayer[] | null>(null);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    const abort = new AbortController();
    (async () => {
      const res = await fetch(ranksUrl, { signal: abort.signal });
      if (!res.ok) throw new Error(res.statusText || `HTTP ${res.status}`);
      return readTeamPlayers(await res.json());
    })().then(
      (list) => !abort.signal.aborted && setPlayers(list),
      (err: unknown) => !abort.signal.aborted && setError(errorText(err)),
    );
    return () => abort.abort();
  }, []);

  const groups = players ? groupTeam(players) : [];

  return (
    <div className="page team-page" data-page="team">
      <div className="page-header">
        <div>
          <h1>Team</h1>
          <div className="hint">
            Spieler mit Rang auf dem Morva-Server
            {players && ` · ${players.length} Mitglieder`}
          </div>
        </div>
      </div>
      {error !== null ? (
        <div className="error-box">Konnte ranks.json nicht laden: {error}</div>
      ) : players === null ? (
        <div className="hint">Lade Team-Liste...</div>
      ) : (
        <div className="team-groups">
          {groups.map((g) => (
            <section className="rank-group" key={g.key}>
              <div className="rank-group-head">
                <span
                  className="rank-pill"
                  style={{ background: g.style.gradient, boxShadow: `0 4px 18px ${g.style.textGlow}` }}
                >
                  {g.style.label}
                </span>
                <span className="rank-count">{g.players.length}</span>
                <span
                  className="rank-divider"
                  style={{ background: `linear-gradient(90deg, ${g.style.color}, transparent)` }}
                />
              </div>
              <div className="rank-members">
                {g.players.map((p, i) => (
                  <a
                    key={`${p.uuid}-${i}`}
                    className="player-chip"
                    href={profileUrl(p.uuid)}
                    target="_blank"
                    rel="noreferrer noopener"
                    style={{ '--chip-accent': g.style.color } as CSSProperties}
                  >
                    <img
                      className="player-chip-head"
                      src={avatarUrl(p.uuid, 48)}
                      width={40}
                      height={40}
                      loading="lazy"
                      alt=""
                    />
                    <span className="player-chip-name">{p.username}</span>
                  </a>
                ))}
              </div>
            </section>
          ))}
        </div>
      )}
    </div>
  );
}
