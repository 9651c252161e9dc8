// The start page: greeting, one-click play on the community server, status, tips and instances.
import { useEffect, useRef, useState } from 'react';
import { launcherApi } from '../bridge';
import type { AccountsView, Instance } from '../bridge';
import RecentCard from '../components/home/RecentCard';
import ServerWidget from '../components/home/ServerWidget';
import { activeAccount } from '../lib/accounts';
import { communityServerAddress, communityServerPort } from '../lib/config';
import { TIPS, greeting, modpackNews, playTarget, recentlyPlayed, tipIndex, type NewsEntry } from '../lib/home';
import { avatarUrl } from '../lib/images';
import { favoriteIds } from '../lib/instancePrefs';
import { listProjectVersions } from '../lib/modrinth';
import { recordLaunch } from '../lib/playstats';
import { fetchServerStatus, type ServerStatus } from '../lib/serverStatus';

export interface HomePageProps {
  accounts: AccountsView;
  /** opens the library, optionally with an instance selected */
  onOpenLibrary: (instanceId?: string) => void;
  onOpenDiscover: () => void;
  onOpenServer: () => void;
}

type LaunchState = 'idle' | 'launching' | 'launched' | 'error';

export const LAUNCH_RESET_MS = 4000;
const FAVORITES_MAX = 4;

export default function HomePage({ accounts, onOpenLibrary, onOpenDiscover, onOpenServer }: HomePageProps) {
  const [status, setStatus] = useState<ServerStatus | null>(null);
  const [instances, setInstances] = useState<Instance[]>([]);
  const [news, setNews] = useState<NewsEntry[]>([]);
  const [launch, setLaunch] = useState<LaunchState>('idle');
  const [now] = useState(() => new Date());
  const alive = useRef(true);
  const resetTimer = useRef<number | undefined>(undefined);

  useEffect(() => {
    alive.current = true;
    const abort = new AbortController();
    fetchServerStatus(abort.signal).then(
      (s) => alive.current && setStatus(s),
      () => undefined,
    );
    launcherApi.listInstances().then(
      (list) => {
        if (!alive.current || !Array.isArray(list)) return;
        setInstances(list);
        void modpackNews(list, (id) => listProjectVersions(id)).then((entries) => alive.current && setNews(entries));
      },
      () => undefined,
    );
    return () => {
      alive.current = false;
      abort.abort();
      window.clearTimeout(resetTimer.current);
    };
  }, []);

  const account = activeAccount(accounts);
  const greet = greeting(now.getHours());
  const recent = recentlyPlayed(instances);
  const target = playTarget(instances);
  const favIds = new Set(favoriteIds());
  const favorites = instances.filter((i) => favIds.has(i.id)).slice(0, FAVORITES_MAX);
  const online = status?.online === true;

  const settle = (next: LaunchState) => {
    if (!alive.current) return;
    setLaunch(next);
    resetTimer.current = window.setTimeout(() => alive.current && setLaunch('idle'), LAUNCH_RESET_MS);
  };

  const play = () => {
    if (!target || launch === 'launching') return;
    setLaunch('launching');
    recordLaunch(target.id);
    // always the configured community server, whatever the status service reports
    launcherApi
      .launchInstance(target.id, { host: communityServerAddress, port: communityServerPort })
      .then(
        () => settle('launched'),
        () => settle('error'),
      );
  };

  const playLabel =
    launch === 'launching' ? (
      <>
        <span className="spinner" /> Starte…
      </>
    ) : launch === 'launched' ? (
      '✓ Gestartet'
    ) : launch === 'error' ? (
      '✗ Fehler'
    ) : (
      '▶ SPIELEN'
    );

  return (
    <div className="page home-page" data-page="home">
      <section className="hero-xl">
        <div className="hero-xl-content">
          <div className="hero-xl-row">
            {account && (
              <img
                className="hero-xl-avatar"
                src={avatarUrl(account.uuid, 96)}
                width={64}
                height={64}
                alt=""
              />
            )}
            <div>
              <h1 className="hero-xl-title">
                {greet.text}
                {account ? `, ${account.username}` : ''}! {greet.emoji}
              </h1>
              <div className="hero-xl-sub">
                {online
                  ? `${communityServerAddress} ist online — ${status?.players?.online ?? 0} Spieler warten auf dich!`
                  : 'Such Mods, installier Modpacks oder spring direkt rein.'}
              </div>
            </div>
          </div>
          <div className="hero-xl-actions">
            {online && target && (
              <button
                type="button"
                className="btn primary big hero-play"
                disabled={launch === 'launching'}
                title={`Startet "${target.name}" und joint direkt auf ${communityServerAddress}`}
                onClick={play}
              >
                {playLabel}
              </button>
            )}
            <button type="button" className="btn big" onClick={onOpenDiscover}>
              🧭 Entdecken
            </button>
            <button type="button" className="btn big" onClick={() => onOpenLibrary()}>
              📦 Modpacks
            </button>
          </div>
        </div>
      </section>

      {status && <ServerWidget status={status} onOpen={onOpenServer} />}

      <div className="tip-card">
        <span className="tip-bulb">💡</span>
        <div>
          <div className="tip-label">Tipp des Tages</div>
          <div className="tip-text">{TIPS[tipIndex(now)]}</div>
        </div>
      </div>

      <section className="card morva-client-card">
        <div className="ccc-header">
          <span className="ccc-icon">⚡</span>
          <div className="ccc-body">
            <h2>Morva Client ist aktiv</h2>
            <div className="hint">HUD, Komfort-Features &amp; mehr — fest integriert, nichts zu installieren.</div>
          </div>
          <span className="ccc-badge">AN</span>
        </div>
        <div className="ccc-keys">
          <span>
            <kbd className="ccc-key">Rechtsshift</kbd>Einstellungen öffnen
          </span>
          <span>
            <kbd className="ccc-key">F4</kbd>HUD bearbeiten / verschieben
          </span>
          <span>
            <kbd className="ccc-key">C</kbd>Zoom (halten)
          </span>
        </div>
      </section>

      {news.length > 0 && (
        <section className="card">
          <h2 className="section-title">📰 News</h2>
          <div className="news-list">
            {news.map((entry) => (
              <div className="news-row" key={entry.instance.id}>
                <span className="news-dot" />
                <div style={{ flex: 1, minWidth: 0 }}>
                  <div>
                    Update für <em>{entry.instance.modpack?.name}</em>
                  </div>
                  <div className="hint small">
                    {entry.instance.modpack?.version_number} → {entry.latest_version}
                  </div>
                </div>
                <button type="button" className="btn" onClick={() => onOpenLibrary(entry.instance.id)}>
                  Öffnen
                </button>
              </div>
            ))}
          </div>
        </section>
      )}

      {favorites.length > 0 && (
        <section>
          <h2 className="section-h">⭐ Favoriten</h2>
          <div className="recent-grid">
            {favorites.map((i) => (
              <RecentCard key={i.id} instance={i} recent={false} now={now.getTime()} onOpen={onOpenLibrary} />
            ))}
          </div>
        </section>
      )}

      <section>
        <h2 className="section-h">Zuletzt gespielt</h2>
        {recent.length === 0 ? (
          <div className="empty-state">
            <div className="hint">Noch nichts gespielt.</div>
            <button type="button" className="btn primary" onClick={() => onOpenLibrary()}>
              Erstes Modpack erstellen
            </button>
          </div>
        ) : (
          <div className="recent-grid">
            {recent.map((i) => (
              <RecentCard key={i.id} instance={i} recent now={now.getTime()} onOpen={onOpenLibrary} />
            ))}
          </div>
        )}
      </section>
    </div>
  );
}
