// The page "library": the instances, their detail pane, launches with progress and log, and crash help.
import { useCallback, useEffect, useRef, useState } from 'react';
import { errorText, launcherApi, listenEvent } from '../bridge';
import type { AccountsView, CrashAnalysis, FpsBoostResult, Instance } from '../bridge';
import CrashDialog from '../components/library/CrashDialog';
import CreateModpackDialog from '../components/library/CreateModpackDialog';
import FpsBoostDialog from '../components/library/FpsBoostDialog';
import type { FpsBoostState } from '../components/library/FpsBoostDialog';
import InstalledModsPanel from '../components/library/InstalledModsPanel';
import InstalledResourcesPanel from '../components/library/InstalledResourcesPanel';
import InstanceIcon from '../components/library/InstanceIcon';
import { LoaderPicker } from '../components/library/LoaderTab';
import RamEditor from '../components/library/RamEditor';
import { IDLE, installing, stageText, statusOf, withStatus } from '../components/library/status';
import type { InstanceStatus, StatusMap } from '../components/library/status';
import { communityServerAddress, communityServerPort } from '../lib/config';
import { isFavorite, setInstanceEmoji, toggleFavorite } from '../lib/instancePrefs';
import { loaderLabel } from '../lib/loaders';
import { appendLog } from '../lib/logBuffer';
import type { LogEntry } from '../lib/logBuffer';
import { endPlaySession, formatPlayTime, playStats, recordLaunch } from '../lib/playstats';

export interface LibraryPageProps {
  accounts: AccountsView;
  /** instance to select when the page opens */
  initialInstanceId: string | null;
  onNeedAccount: () => void;
  /** opens the discover page for an instance */
  onOpenDiscover: (targetId: string) => void;
}

export const EMOJI_ICONS = ['⛏️', '🗡️', '🏰', '🐉', '🌋', '🌊', '🚀', '🎃', '💎', '🔥', '🌲', '⚡', '🍀', '👑', '🧨', '🛡️'];

type ContentTab = 'mods' | 'resourcepacks' | 'shaderpacks';

interface FpsBoostRun {
  instanceId: string;
  state: FpsBoostState;
  result: FpsBoostResult | null;
  error: string;
}

/** Instances whose name, game version or loader contains the filter; favourites first, else in list order. */
export function visibleInstances(list: readonly Instance[], filter: string, favorite: (id: string) => boolean): Instance[] {
  const needle = filter.toLowerCase();
  const shown =
    filter.trim() === ''
      ? [...list]
      : list.filter((i) =>
          [i.name, i.version_id, i.loader].some((field) => String(field).toLowerCase().includes(needle)),
        );
  const fav = new Set(shown.filter((i) => favorite(i.id)).map((i) => i.id));
  return [...shown.filter((i) => fav.has(i.id)), ...shown.filter((i) => !fav.has(i.id))];
}

/**
 * The selection after a load: a wanted id when the list holds it; on the first load the instance the page was
 * opened for; later the user's current choice; then the opened-for instance; else the first instance.
 */
export function chooseSelection(
  list: readonly Instance[],
  opts: { wanted?: string | null; first: boolean; initial: string | null; current: string | null },
): string | null {
  const has = (id: string | null | undefined): id is string => !!id && list.some((i) => i.id === id);
  if (has(opts.wanted)) return opts.wanted;
  if (!opts.first && has(opts.current)) return opts.current;
  if (has(opts.initial)) return opts.initial;
  return list.length > 0 ? list[0].id : null;
}

const plural = (n: number, word: string, ending: string) => `${n} ${word}${n === 1 ? '' : ending}`;

export default function LibraryPage({ accounts, initialInstanceId, onNeedAccount, onOpenDiscover }: LibraryPageProps) {
  const [instances, setInstances] = useState<Instance[]>([]);
  const [selectedId, setSelectedId] = useState<string | null>(null);
  const [statuses, setStatuses] = useState<StatusMap>({});
  const [log, setLog] = useState<LogEntry[]>([]);
  const [crash, setCrash] = useState<{ instanceId: string; analysis: CrashAnalysis } | null>(null);
  const [fps, setFps] = useState<FpsBoostRun | null>(null);
  const [tab, setTab] = useState<ContentTab>('mods');
  const [confirmDelete, setConfirmDelete] = useState<Instance | null>(null);
  const [createOpen, setCreateOpen] = useState(false);
  const [duplicating, setDuplicating] = useState(false);
  const [pvpBusy, setPvpBusy] = useState(false);
  const [emojiOpen, setEmojiOpen] = useState(false);
  const [advancedOpen, setAdvancedOpen] = useState(false);
  const [filter, setFilter] = useState('');
  // favourites and icons live in local storage; a change only needs a redraw
  const [, setPrefsTick] = useState(0);
  const redraw = () => setPrefsTick((n) => n + 1);

  const mounted = useRef(true);
  const loadedOnce = useRef(false);
  const initial = useRef(initialInstanceId);
  initial.current = initialInstanceId;
  const logEnd = useRef<HTMLDivElement>(null);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  const load = useCallback(async (wanted?: string | null) => {
    let list: Instance[];
    try {
      list = await launcherApi.listInstances();
    } catch {
      return;
    }
    if (!mounted.current || !Array.isArray(list)) return;
    const first = !loadedOnce.current;
    loadedOnce.current = true;
    setInstances(list);
    setSelectedId((current) => chooseSelection(list, { wanted, first, initial: initial.current, current }));
  }, []);

  useEffect(() => {
    void load();
  }, [load]);

  // another part of the launcher opened the library for an instance while it is shown
  useEffect(() => {
    if (loadedOnce.current && initialInstanceId) void load(initialInstanceId);
  }, [initialInstanceId, load]);

  const setStatus = useCallback((id: string, status: InstanceStatus) => {
    setStatuses((map) => withStatus(map, id, status));
  }, []);

  useEffect(() => {
    const progress = listenEvent('install:progress', (e) => {
      const p = e.payload;
      if (p && typeof p.instance_id === 'string') setStatus(p.instance_id, installing(p));
    });
    const gameLog = listenEvent('game:log', (e) => {
      const line = e.payload;
      if (!line || typeof line.instance_id !== 'string') return;
      setLog((buffer) => appendLog(buffer, { instance_id: line.instance_id, stream: line.stream, line: String(line.line ?? '') }));
      setStatuses((map) =>
        statusOf(map, line.instance_id).kind === 'running' ? map : withStatus(map, line.instance_id, { kind: 'running' }),
      );
    });
    const exit = listenEvent('game:exit', (e) => {
      const p = e.payload;
      if (!p || typeof p.instance_id !== 'string') return;
      const id = p.instance_id;
      endPlaySession(id);
      setStatus(id, IDLE);
      redraw();
      if (p.code !== null && p.code !== undefined && p.code !== 0) {
        launcherApi.analyzeCrash(id).then(
          (analysis) => {
            if (mounted.current && analysis) setCrash({ instanceId: id, analysis });
          },
          () => undefined,
        );
      }
    });
    return () => {
      progress.unsubscribe();
      gameLog.unsubscribe();
      exit.unsubscribe();
    };
  }, [setStatus]);

  const selected = instances.find((i) => i.id === selectedId) ?? null;
  const selectedLog = selected ? log.filter((l) => l.instance_id === selected.id) : [];
  const lastLineSeq = selectedLog.length > 0 ? selectedLog[selectedLog.length - 1].seq : -1;

  useEffect(() => {
    if (lastLineSeq >= 0) logEnd.current?.scrollIntoView?.({ behavior: 'smooth', block: 'nearest' });
  }, [lastLineSeq]);

  // the FPS boost: one request per run; its answer is dropped when the page is gone
  const startFps = (inst: Instance) => {
    if (fps?.state === 'running') return;
    setFps({ instanceId: inst.id, state: 'running', result: null, error: '' });
    launcherApi.fpsBoost(inst.id).then(
      (result) => {
        if (mounted.current) setFps((run) => (run?.state === 'running' ? { ...run, state: 'done', result } : run));
      },
      (reason) => {
        if (mounted.current) {
          setFps((run) => (run?.state === 'running' ? { ...run, state: 'error', error: errorText(reason) } : run));
        }
      },
    );
  };

  const launch = (inst: Instance, join: boolean) => {
    if (!accounts.active_uuid) {
      onNeedAccount();
      return;
    }
    setStatus(inst.id, installing({ stage: 'starting', current: 0, total: 0 }));
    recordLaunch(inst.id);
    const server = join ? { host: communityServerAddress, port: communityServerPort } : undefined;
    launcherApi.launchInstance(inst.id, server).then(
      () => undefined,
      (reason) => {
        if (mounted.current) setStatus(inst.id, { kind: 'error', message: errorText(reason) });
      },
    );
  };

  const stop = (inst: Instance) => {
    launcherApi.stopInstance(inst.id).catch(() => undefined);
  };

  const deleteConfirmed = async (inst: Instance) => {
    try {
      await launcherApi.deleteInstance(inst.id);
    } catch {
      return; // the confirmation stays open
    }
    if (!mounted.current) return;
    setConfirmDelete(null);
    setSelectedId(null);
    await load();
  };

  const duplicate = async (inst: Instance) => {
    setDuplicating(true);
    try {
      const copy = await launcherApi.duplicateInstance(inst.id);
      await load(copy?.id ?? null);
    } catch (reason) {
      window.alert(`Duplizieren fehlgeschlagen: ${errorText(reason)}`);
    } finally {
      if (mounted.current) setDuplicating(false);
    }
  };

  const togglePvp = async (inst: Instance) => {
    setPvpBusy(true);
    try {
      await launcherApi.setPvpSettings(inst.id, !inst.pvp_settings_enabled);
      await load();
    } catch (reason) {
      window.alert(`PvP-Modus fehlgeschlagen: ${errorText(reason)}`);
    } finally {
      if (mounted.current) setPvpBusy(false);
    }
  };

  const openFolder = (inst: Instance) => {
    launcherApi.openInstanceFolder(inst.id).catch((reason) => {
      window.alert(`Ordner öffnen fehlgeschlagen: ${errorText(reason)}`);
    });
  };

  const closeFps = () => {
    if (!fps || fps.state === 'running') return;
    const id = fps.instanceId;
    setFps(null);
    setStatus(id, IDLE);
    void load();
  };

  const shown = visibleInstances(instances, filter, isFavorite);
  const crashInstance = crash ? instances.find((i) => i.id === crash.instanceId) : undefined;

  return (
    <div className="page" data-page="library">
      <div className="page-header">
        <div>
          <h1>Modpacks</h1>
          <div className="hint">{plural(instances.length, 'Modpack', 's')}</div>
        </div>
        <button type="button" className="btn primary" onClick={() => setCreateOpen(true)}>
          + Neues Modpack
        </button>
      </div>

      <div className="library-body">
        <div className="instance-list">
          {instances.length > 0 ? (
            <input
              className="search-input library-search"
              placeholder="🔍  Suchen..."
              value={filter}
              onChange={(e) => setFilter(e.target.value)}
            />
          ) : (
            <div className="empty">
              <p>Noch keine Modpacks.</p>
              <button type="button" className="btn primary" onClick={() => setCreateOpen(true)}>
                Erstes Modpack erstellen
              </button>
            </div>
          )}
          {shown.map((inst) => (
            <InstanceRow
              key={inst.id}
              instance={inst}
              active={inst.id === selectedId}
              status={statusOf(statuses, inst.id)}
              onSelect={() => setSelectedId(inst.id)}
            />
          ))}
        </div>

        {selected ? (
          <div className="instance-detail" data-instance={selected.id}>
            <Detail
              instance={selected}
              status={statusOf(statuses, selected.id)}
              tab={tab}
              onTab={setTab}
              emojiOpen={emojiOpen}
              onEmojiOpen={setEmojiOpen}
              onEmoji={(emoji) => {
                setInstanceEmoji(selected.id, emoji);
                setEmojiOpen(false);
                redraw();
              }}
              onFavorite={() => {
                toggleFavorite(selected.id);
                redraw();
              }}
              onLaunch={(join) => launch(selected, join)}
              onStop={() => stop(selected)}
              onAskDelete={() => setConfirmDelete(selected)}
              fpsRunning={fps?.state === 'running'}
              onFps={() => startFps(selected)}
              pvpBusy={pvpBusy}
              onPvp={() => void togglePvp(selected)}
              onReload={() => void load()}
              onOpenDiscover={() => onOpenDiscover(selected.id)}
              advancedOpen={advancedOpen}
              onAdvanced={() => setAdvancedOpen((v) => !v)}
              duplicating={duplicating}
              onDuplicate={() => void duplicate(selected)}
              onOpenFolder={() => openFolder(selected)}
            />
            {selectedLog.length > 0 && (
              <div className="card" data-card="log">
                <div className="detail-card-title">Spiel-Log</div>
                <div className="log-pane">
                  {selectedLog.map((l) => (
                    <div key={l.seq} className={`log-line ${l.stream === 'stderr' ? 'stderr' : 'stdout'}`}>
                      {l.line}
                    </div>
                  ))}
                  <div ref={logEnd} />
                </div>
              </div>
            )}
          </div>
        ) : (
          <div className="instance-detail empty">
            <div className="empty-icon">👈</div>
            <div>Wähle links ein Modpack aus —</div>
            <div>oder erstell ein neues!</div>
          </div>
        )}
      </div>

      {confirmDelete && (
        <div className="modal-backdrop" onClick={(e) => e.target === e.currentTarget && setConfirmDelete(null)}>
          <div className="modal confirm-modal" role="dialog" aria-label="Modpack löschen?">
            <div className="confirm-icon danger">🗑</div>
            <h2>Modpack löschen?</h2>
            <p className="hint">
              <b>{confirmDelete.name}</b> wird endgültig entfernt. Alle Welt-Daten und Mods gehen verloren.
            </p>
            <div className="confirm-actions">
              <button type="button" className="btn confirm-delete" onClick={() => void deleteConfirmed(confirmDelete)}>
                Löschen
              </button>
              <button type="button" className="btn confirm-cancel" onClick={() => setConfirmDelete(null)}>
                Abbrechen
              </button>
            </div>
          </div>
        </div>
      )}
      {createOpen && (
        <CreateModpackDialog
          onClose={() => setCreateOpen(false)}
          onCreated={() => {
            setCreateOpen(false);
            void load();
          }}
        />
      )}
      {fps && <FpsBoostDialog state={fps.state} result={fps.result} error={fps.error} onClose={closeFps} />}
      {crash && crashInstance && (
        <CrashDialog
          instance={crashInstance}
          analysis={crash.analysis}
          onClose={() => {
            setCrash(null);
            void load(); // a repair may have changed the instance's RAM
          }}
          onRetry={() => {
            setCrash(null);
            void load();
            launch(crashInstance, false);
          }}
        />
      )}
    </div>
  );
}

function InstanceRow({
  instance,
  active,
  status,
  onSelect,
}: {
  instance: Instance;
  active: boolean;
  status: InstanceStatus;
  onSelect: () => void;
}) {
  const minutes = playStats(instance.id).minutes;
  return (
    <div
      role="button"
      className={active ? 'instance-row active' : 'instance-row'}
      data-instance={instance.id}
      onClick={onSelect}
    >
      <InstanceIcon instance={instance} />
      <div className="instance-meta-block">
        <div className="instance-name">
          {isFavorite(instance.id) && (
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

interface DetailProps {
  instance: Instance;
  status: InstanceStatus;
  tab: ContentTab;
  onTab: (tab: ContentTab) => void;
  emojiOpen: boolean;
  onEmojiOpen: (open: boolean) => void;
  onEmoji: (emoji: string | null) => void;
  onFavorite: () => void;
  onLaunch: (join: boolean) => void;
  onStop: () => void;
  onAskDelete: () => void;
  fpsRunning: boolean;
  onFps: () => void;
  pvpBusy: boolean;
  onPvp: () => void;
  onReload: () => void;
  onOpenDiscover: () => void;
  advancedOpen: boolean;
  onAdvanced: () => void;
  duplicating: boolean;
  onDuplicate: () => void;
  onOpenFolder: () => void;
}

function Detail(p: DetailProps) {
  const { instance, status } = p;
  const minutes = playStats(instance.id).minutes;
  const favorite = isFavorite(instance.id);
  const modded = instance.loader !== 'vanilla';
  const tab: ContentTab = !modded && p.tab === 'mods' ? 'resourcepacks' : p.tab;

  return (
    <>
      <div className="detail-head">
        <div className="icon-picker-anchor">
          <button type="button" className="icon-btn" title="Icon ändern" onClick={() => p.onEmojiOpen(!p.emojiOpen)}>
            <InstanceIcon instance={instance} big />
          </button>
          {p.emojiOpen && (
            <div className="emoji-menu">
              {EMOJI_ICONS.map((emoji) => (
                <button key={emoji} type="button" className="emoji-choice" onClick={() => p.onEmoji(emoji)}>
                  {emoji}
                </button>
              ))}
              <button type="button" className="emoji-choice none" title="Kein Icon" onClick={() => p.onEmoji(null)}>
                ✕
              </button>
            </div>
          )}
        </div>
        <div className="detail-title">
          <h2>
            {instance.name}{' '}
            <button
              type="button"
              className={favorite ? 'fav-toggle on' : 'fav-toggle'}
              title={favorite ? 'Favorit entfernen' : 'Als Favorit anpinnen'}
              onClick={p.onFavorite}
            >
              {favorite ? '⭐' : '☆'}
            </button>
          </h2>
          <div className="hint">
            {loaderLabel(instance.loader)} · Minecraft {instance.version_id} · ⏱️{' '}
            {minutes >= 1 ? `${formatPlayTime(minutes)} gespielt` : 'Noch nicht gespielt'}
          </div>
        </div>
      </div>

      <div className="actions">
        {status.kind === 'installing' ? (
          <button type="button" className="btn primary big" disabled>
            <span className="spinner" /> {stageText(status)}
          </button>
        ) : status.kind === 'running' ? (
          <button type="button" className="btn danger big" onClick={p.onStop}>
            ⏹ Stoppen
          </button>
        ) : (
          <>
            <button
              type="button"
              className="btn big"
              title={`Startet das Modpack und joint direkt auf den ${communityServerAddress}-Server`}
              onClick={() => p.onLaunch(true)}
            >
              🚀 Auf {communityServerAddress} spielen
            </button>
            <button type="button" className="btn primary big" onClick={() => p.onLaunch(false)}>
              ▶ Spielen
            </button>
            <button type="button" className="btn danger" title="Dieses Modpack löschen" onClick={p.onAskDelete}>
              🗑 Löschen
            </button>
          </>
        )}
      </div>

      {status.kind === 'error' && (
        <div className="error-box" style={{ marginBottom: 16 }}>
          <b>Fehler:</b> {status.message}
        </div>
      )}
      {status.kind === 'installing' && status.total > 0 && (
        <div className="progress-bar" style={{ marginBottom: 16 }}>
          <div
            className="progress-fill"
            style={{ width: `${Math.min(100, Math.max(0, (status.current / status.total) * 100))}%` }}
          />
        </div>
      )}

      <div className="quick-options">
        {modded && (
          <div className="quick-option" data-option="fps">
            <div className="quick-option-text">
              <div className="quick-option-title">⚡ FPS-Boost</div>
              <div className="hint">Ruckelt's? Ein Klick installiert die besten Mods für mehr FPS.</div>
            </div>
            <button
              type="button"
              className="btn small-btn primary"
              title="Installiert Sodium/Lithium/FerriteCore etc. von Modrinth"
              disabled={p.fpsRunning}
              onClick={p.onFps}
            >
              Starten
            </button>
          </div>
        )}
        <div className="quick-option" data-option="pvp">
          <div className="quick-option-text">
            <div className="quick-option-title">
              ⚔ PvP-Modus
              {instance.pvp_settings_enabled && <span className="pvp-on-tag">AN</span>}
            </div>
            <div className="hint">Schaltet die besten Kampf-Einstellungen ein — gilt ab dem nächsten Start.</div>
          </div>
          <button
            type="button"
            className={instance.pvp_settings_enabled ? 'toggle-switch on' : 'toggle-switch'}
            title={instance.pvp_settings_enabled ? 'Ausschalten' : 'Einschalten'}
            disabled={p.pvpBusy}
            onClick={p.onPvp}
          >
            <span className="toggle-knob" />
          </button>
        </div>
      </div>

      <div className="card" data-card="ram">
        <div className="detail-card-title">🧠 RAM</div>
        <p className="hint">Wie viel Arbeitsspeicher dieses Modpack bekommt.</p>
        <RamEditor instance={instance} onChange={p.onReload} />
      </div>

      <div className="card" data-card="content">
        <div className="content-tabs-head">
          <div className="content-tabs">
            {modded && (
              <button
                type="button"
                className={tab === 'mods' ? 'content-tab active' : 'content-tab'}
                onClick={() => p.onTab('mods')}
              >
                🧩 Mods
              </button>
            )}
            <button
              type="button"
              className={tab === 'resourcepacks' ? 'content-tab active' : 'content-tab'}
              onClick={() => p.onTab('resourcepacks')}
            >
              🎨 Resource Packs
            </button>
            <button
              type="button"
              className={tab === 'shaderpacks' ? 'content-tab active' : 'content-tab'}
              onClick={() => p.onTab('shaderpacks')}
            >
              ✨ Shader
            </button>
          </div>
          <button type="button" className="btn small-btn" onClick={p.onOpenDiscover}>
            + Hinzufügen
          </button>
        </div>
        {tab === 'mods' && <InstalledModsPanel instance={instance} />}
        {tab === 'resourcepacks' && (
          <InstalledResourcesPanel
            instance={instance}
            subdir="resourcepacks"
            icon="🎨"
            emptyHint="Keine Resource Packs. Geh zu Entdecken → Resource Packs zum Hinzufügen."
          />
        )}
        {tab === 'shaderpacks' && (
          <InstalledResourcesPanel
            instance={instance}
            subdir="shaderpacks"
            icon="✨"
            emptyHint="Keine Shader. Geh zu Entdecken → Shaders zum Hinzufügen."
          />
        )}
      </div>

      <button type="button" className="advanced-toggle" onClick={p.onAdvanced}>
        {p.advancedOpen ? '▾' : '▸'} Erweitert (für Profis)
      </button>
      {p.advancedOpen && (
        <div className="detail-grid">
          <div className="detail-card" data-card="loader">
            <div className="detail-card-title">Loader</div>
            <p className="hint">
              Die Mod-Technik. Nur wechseln, wenn du weißt warum — sonst passen die Mods nicht mehr.
            </p>
            <LoaderPicker instance={instance} onChanged={p.onReload} />
          </div>
          <div className="detail-card" data-card="actions">
            <div className="detail-card-title">Aktionen</div>
            <div className="actions">
              <button type="button" className="btn" onClick={p.onOpenFolder}>
                Ordner öffnen
              </button>
              <button
                type="button"
                className="btn"
                title="Kopie dieses Modpacks mit allen Mods erstellen"
                disabled={p.duplicating}
                onClick={p.onDuplicate}
              >
                {p.duplicating ? (
                  <>
                    <span className="spinner" /> Dupliziere…
                  </>
                ) : (
                  'Duplizieren'
                )}
              </button>
              <button type="button" className="btn danger" onClick={p.onAskDelete}>
                Modpack löschen
              </button>
            </div>
          </div>
        </div>
      )}
    </>
  );
}
