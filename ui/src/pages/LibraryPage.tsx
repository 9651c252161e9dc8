// The page "library": the instances, their detail pane, launches with progress and log, and crash help.
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { errorText, launcherApi, listenEvent } from '../bridge';
import type { AccountsView, CrashAnalysis, FpsBoostResult, Instance } from '../bridge';
import Overlay from '../components/Overlay';
import CrashDialog from '../components/library/CrashDialog';
import CreateModpackDialog from '../components/library/CreateModpackDialog';
import FpsBoostDialog from '../components/library/FpsBoostDialog';
import type { FpsBoostState } from '../components/library/FpsBoostDialog';
import InstanceDetail from '../components/library/InstanceDetail';
import type { ContentTab } from '../components/library/InstanceDetail';
import InstanceList from '../components/library/InstanceList';
import { chooseSelection, filterInstances, orderedInstances } from '../components/library/listRules';
import { IDLE, installing, statusOf, withStatus } from '../components/library/status';
import type { InstanceStatus, StatusMap } from '../components/library/status';
import { communityServerAddress, communityServerPort } from '../lib/config';
import { favoriteIds, setInstanceEmoji, toggleFavorite } from '../lib/instancePrefs';
import { appendLog } from '../lib/logBuffer';
import { takeInstanceList } from '../lib/pageData';
import type { LogEntry } from '../lib/logBuffer';
import { endPlaySession, recordLaunch } from '../lib/playstats';

export interface LibraryPageProps {
  accounts: AccountsView;
  /** instance to select when the page opens */
  initialInstanceId: string | null;
  onNeedAccount: () => void;
  /** opens the discover page for an instance */
  onOpenDiscover: (targetId: string) => void;
}

interface FpsBoostRun {
  instanceId: string;
  state: FpsBoostState;
  result: FpsBoostResult | null;
  error: string;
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
  const [prefsTick, setPrefsTick] = useState(0);
  const redraw = () => setPrefsTick((n) => n + 1);

  const mounted = useRef(true);
  const askedOnce = useRef(false);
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
    // the first list was asked for when the page was chosen
    const fromChoice = !askedOnce.current;
    askedOnce.current = true;
    try {
      list = await (fromChoice ? takeInstanceList() : launcherApi.listInstances());
    } catch {
      return;
    }
    if (!mounted.current || !Array.isArray(list)) return;
    const first = !loadedOnce.current;
    loadedOnce.current = true;
    setInstances(list);
    setSelectedId((current) => chooseSelection(list, { wanted, first, initial: initial.current, current }));
  }, []);

  // the list is taken at mount, before the first paint
  useLayoutEffect(() => {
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

  // the first record of the selected id, searched once per list or selection, not once per render
  const selected = useMemo(
    () => (selectedId !== null ? instances.find((i) => i.id === selectedId) : undefined) ?? null,
    [instances, selectedId],
  );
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

  const openCreate = useCallback(() => setCreateOpen(true), []);

  const closeFps = () => {
    if (!fps || fps.state === 'running') return;
    const id = fps.instanceId;
    setFps(null);
    setStatus(id, IDLE);
    void load();
  };

  // favourites are read once per change, not once per instance
  const favorites = useMemo(() => new Set(favoriteIds()), [prefsTick]);
  const isFavorite = useCallback((id: string) => favorites.has(id), [favorites]);
  // the order changes with the list or the favourites; a keystroke only filters the ordered list
  const ordered = useMemo(() => orderedInstances(instances, isFavorite), [instances, isFavorite]);
  const shown = useMemo(() => filterInstances(ordered, filter), [ordered, filter]);
  const crashInstance = crash ? instances.find((i) => i.id === crash.instanceId) : undefined;

  return (
    <div className="page" data-page="library">
      <div className="page-header">
        <div>
          <h1>Modpacks</h1>
          <div className="hint">{plural(instances.length, 'Modpack', 's')}</div>
        </div>
        <button type="button" className="btn primary" onClick={openCreate}>
          + Neues Modpack
        </button>
      </div>

      <div className="library-body">
        <InstanceList
          total={instances.length}
          shown={shown}
          selectedId={selectedId}
          statuses={statuses}
          isFavorite={isFavorite}
          prefsTick={prefsTick}
          filter={filter}
          onFilter={setFilter}
          onSelect={setSelectedId}
          onCreate={openCreate}
        />

        {selected ? (
          <div className="instance-detail" data-instance={selected.id}>
            <InstanceDetail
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
        <Overlay>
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
        </Overlay>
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
