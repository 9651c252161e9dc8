// The community server: live status, join with an instance, player chart and online players.
import { useEffect, useRef, useState } from 'react';
import { errorText, launcherApi, openInBrowser } from '../bridge';
import type { Instance } from '../bridge';
import PlayerSparkline from '../components/server/PlayerSparkline';
import { communityServerAddress, communityServerPort, communityWebsiteUrl } from '../lib/config';
import { avatarUrl } from '../lib/images';
import { loaderLabel } from '../lib/loaders';
import { recordPlayerCount, type PlayerSample } from '../lib/playerHistory';
import { recordLaunch } from '../lib/playstats';
import {
  STATUS_POLL_MS,
  fetchServerStatus,
  motdLines,
  playerList,
  profileUrl,
  safeIcon,
  type ServerStatus,
} from '../lib/serverStatus';

type JoinState = 'idle' | 'launching' | 'launched' | 'error';

export const JOIN_RESET_MS = 4000;
export const COPIED_MS = 1500;
const SERVER_TITLE = 'Morva Server';

/** The instance with the newest last_played (ties keep list order). */
export function newestPlayed(list: readonly Instance[]): Instance | null {
  let best: Instance | null = null;
  for (const i of list) if (best === null || (i.last_played ?? '') > (best.last_played ?? '')) best = i;
  return best;
}

function websiteHost(): string {
  try {
    return new URL(communityWebsiteUrl).host;
  } catch {
    return communityWebsiteUrl;
  }
}

export default function ServerPage() {
  const [status, setStatus] = useState<ServerStatus | null>(null);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState<string | null>(null);
  const [history, setHistory] = useState<PlayerSample[]>([]);
  const [instances, setInstances] = useState<Instance[]>([]);
  const [selected, setSelected] = useState<string | null>(null);
  const [pickerOpen, setPickerOpen] = useState(false);
  const [join, setJoin] = useState<JoinState>('idle');
  const [joinError, setJoinError] = useState<string | null>(null);
  const [copied, setCopied] = useState(false);
  const alive = useRef(true);
  const timers = useRef<number[]>([]);

  const later = (fn: () => void, ms: number) => {
    timers.current.push(window.setTimeout(() => alive.current && fn(), ms));
  };

  useEffect(() => {
    alive.current = true;
    const abort = new AbortController();
    const poll = () => {
      fetchServerStatus(abort.signal).then(
        (s) => {
          if (!alive.current) return;
          setStatus(s);
          setError(null);
          setLoading(false);
          const count = s.players?.online;
          if (s.online && s.players) setHistory(recordPlayerCount(typeof count === 'number' ? count : 0));
        },
        (err: unknown) => {
          if (!alive.current) return;
          setError(errorText(err));
          setLoading(false);
        },
      );
    };
    poll();
    const interval = window.setInterval(poll, STATUS_POLL_MS);
    launcherApi.listInstances().then(
      (list) => {
        if (!alive.current || !Array.isArray(list)) return;
        setInstances(list);
        setSelected(newestPlayed(list)?.id ?? null);
      },
      () => undefined,
    );
    const pending = timers.current;
    return () => {
      alive.current = false;
      abort.abort();
      window.clearInterval(interval);
      pending.forEach((t) => window.clearTimeout(t));
    };
  }, []);

  const chosen = instances.find((i) => i.id === selected) ?? null;
  const online = status?.online === true;
  const players = playerList(status);
  const icon = safeIcon(status?.icon);
  const motd = motdLines(status);

  const doJoin = () => {
    if (!chosen) return;
    setJoin('launching');
    setJoinError(null);
    recordLaunch(chosen.id);
    // the configured community server only: the status service's host and port are not trusted
    launcherApi
      .launchInstance(chosen.id, { host: communityServerAddress, port: communityServerPort })
      .then(
        () => {
          if (!alive.current) return;
          setJoin('launched');
          later(() => setJoin('idle'), JOIN_RESET_MS);
        },
        (err: unknown) => {
          if (!alive.current) return;
          setJoinError(errorText(err));
          setJoin('error');
        },
      );
  };

  const copy = () => {
    Promise.resolve()
      .then(() => navigator.clipboard.writeText(communityServerAddress))
      .then(
        () => {
          if (!alive.current) return;
          setCopied(true);
          later(() => setCopied(false), COPIED_MS);
        },
        () => undefined,
      );
  };

  const pill = loading ? (
    <span className="status-pill loading">Lade...</span>
  ) : online ? (
    <span className="status-pill online">● Online</span>
  ) : (
    <span className="status-pill offline">● Offline</span>
  );

  return (
    <div className="page server-page" data-page="server">
      <div className="page-header">
        <div>
          <h1>Morva Server</h1>
          <div className="hint">Live-Status &amp; Spielerliste</div>
        </div>
        <button
          type="button"
          className="btn ghost"
          onClick={() => {
            openInBrowser(communityWebsiteUrl).catch(() => undefined);
          }}
        >
          🌐 {websiteHost()} ↗
        </button>
      </div>

      <div className="server-banner">
        {icon ? (
          <img className="server-banner-icon" src={icon} alt="" />
        ) : (
          <div className="server-banner-icon placeholder">{SERVER_TITLE.charAt(0)}</div>
        )}
        <div className="server-banner-body">
          <div className="server-banner-row">
            <span className="server-banner-name">{communityServerAddress}</span>
            {pill}
          </div>
          {motd.length > 0 && (
            <div className="server-motd">
              {motd.map((line, i) => (
                <span key={i}>
                  {i > 0 && <br />}
                  {line}
                </span>
              ))}
            </div>
          )}
          <div className="server-banner-row">
            <button type="button" className="copy-ip" onClick={copy}>
              {communityServerAddress} <span className="copy-indicator">{copied ? '✓ kopiert' : 'kopieren'}</span>
            </button>
            {status?.version && <span className="hint small">MC {status.version.name_clean ?? ''}</span>}
            {status?.players && (
              <span className="hint small">
                {status.players.online ?? 0} / {status.players.max ?? 0} Spieler
              </span>
            )}
          </div>
        </div>
        <div className="server-banner-join">
          {instances.length === 0 ? (
            <div className="hint">
              Kein Modpack vorhanden.
              <br />
              Erstell erst eins in der Bibliothek.
            </div>
          ) : (
            <div>
              <div className="server-banner-row">
                <button
                  type="button"
                  className="btn primary big join-btn"
                  disabled={!chosen || join === 'launching' || !online}
                  title={`Startet ${chosen?.name ?? ''} und joined direkt`}
                  onClick={doJoin}
                >
                  {join === 'launching' ? (
                    <>
                      <span className="spinner" />
                      Starte…
                    </>
                  ) : join === 'launched' ? (
                    '✓ Gestartet'
                  ) : (
                    '🚀 Direkt beitreten'
                  )}
                </button>
                <span className="hint">mit</span>
                <div className="join-picker">
                  <button
                    type="button"
                    className="join-picker-btn"
                    disabled={instances.length <= 1}
                    onClick={() => setPickerOpen((o) => !o)}
                  >
                    <span className="join-picker-name">{chosen?.name ?? ''}</span>
                    {instances.length > 1 && <span className="join-picker-caret">▾</span>}
                  </button>
                  {pickerOpen && (
                    <div className="join-picker-menu">
                      {instances.map((i) => (
                        <button
                          type="button"
                          key={i.id}
                          className={`join-picker-item${i.id === selected ? ' active' : ''}`}
                          onClick={() => {
                            setSelected(i.id);
                            setPickerOpen(false);
                          }}
                        >
                          <span className="join-picker-item-name">{i.name}</span>
                          <small className="hint small">
                            {loaderLabel(i.loader)} · {i.version_id}
                          </small>
                        </button>
                      ))}
                    </div>
                  )}
                </div>
              </div>
              {joinError && (
                <div className="join-error" style={{ color: 'var(--danger)', marginTop: 6 }}>
                  {joinError}
                </div>
              )}
            </div>
          )}
        </div>
      </div>

      {error !== null && <div className="error-box">Konnte Server-Status nicht abrufen: {error}</div>}

      {history.length >= 3 && (
        <section className="card">
          <h2 className="section-title">📈 Spieler-Verlauf</h2>
          <PlayerSparkline samples={history} />
          <div className="hint small">Aufgezeichnet, während der Launcher offen ist — alle 2 Minuten ein Punkt.</div>
        </section>
      )}

      {players.length > 0 ? (
        <section className="card">
          <h2 className="section-title">Online Spieler ({players.length})</h2>
          <div className="online-grid">
            {players.map((p, i) => (
              <a
                key={`${p.uuid}-${i}`}
                className="online-chip"
                href={profileUrl(p.uuid)}
                target="_blank"
                rel="noreferrer noopener"
              >
                <img src={avatarUrl(p.uuid, 40)} style={{ width: 32, height: 32 }} alt="" />
                <span>{p.name_clean}</span>
              </a>
            ))}
          </div>
        </section>
      ) : online && (status?.players?.online ?? 0) > 0 ? (
        <section className="card">
          <h2 className="section-title">Online Spieler ({status?.players?.online})</h2>
          <div className="hint">Server zeigt keine Spielerliste (vermutlich versteckt).</div>
        </section>
      ) : null}
    </div>
  );
}
