// The mods of one instance: pages of six, a filter, switching, removal and catalogue updates.
import { useCallback, useEffect, useRef, useState } from 'react';
import { errorText, launcherApi } from '../../bridge';
import type { InstalledMod, Instance } from '../../bridge';
import { formatSize } from '../../lib/format';
import { webImageUrl } from '../../lib/modrinth';
import { findModUpdates, updateMod } from './modUpdates';
import type { ModUpdate } from './modUpdates';
import { InstalledRow, confirmRemove, useRowWork } from './InstalledRow';
import { PAGE_SIZE, Pager, clampPage, pageCount } from './Pager';

/** Mods shown for a filter: the trimmed, lower-cased text in "title filename". */
export function filterMods(mods: readonly InstalledMod[], filter: string): InstalledMod[] {
  const needle = filter.trim().toLowerCase();
  if (needle === '') return [...mods];
  return mods.filter((m) => `${m.project_title ?? ''} ${m.filename}`.toLowerCase().includes(needle));
}

const plural = (n: number, word: string) => `${n} ${word}${n === 1 ? '' : 's'}`;

export default function InstalledModsPanel({ instance }: { instance: Instance }) {
  const [mods, setMods] = useState<InstalledMod[] | null>(null);
  const [updates, setUpdates] = useState<Record<string, ModUpdate>>({});
  const [page, setPage] = useState(0);
  const [filter, setFilter] = useState('');
  const [updatingAll, setUpdatingAll] = useState(false);
  // answers for an instance that is no longer shown are dropped
  const current = useRef(instance);
  current.current = instance;

  const load = useCallback(async () => {
    const inst = current.current;
    let list: InstalledMod[];
    try {
      list = await launcherApi.listInstanceMods(inst.id);
    } catch {
      return; // the panel keeps what it showed
    }
    if (current.current.id !== inst.id) return;
    const shown = Array.isArray(list) ? list : [];
    setMods(shown);
    const found = await findModUpdates(shown, inst);
    if (current.current.id === inst.id) setUpdates(found);
  }, []);

  useEffect(() => {
    setPage(0);
    setFilter('');
    setMods(null);
    setUpdates({});
    void load();
  }, [instance.id, instance.loader, instance.version_id, load]);

  const all = mods ?? [];
  const shown = filterMods(all, filter);
  const pages = pageCount(shown.length);
  const pageIndex = clampPage(page, shown.length);
  const rows = shown.slice(pageIndex * PAGE_SIZE, pageIndex * PAGE_SIZE + PAGE_SIZE);
  const disabledCount = all.filter((m) => !m.enabled).length;
  const updateCount = Object.keys(updates).length;

  const { busy, work } = useRowWork(load);

  const toggle = (mod: InstalledMod) =>
    void work(mod.filename, () => launcherApi.setModEnabled(instance.id, mod.filename, !mod.enabled));

  const remove = (mod: InstalledMod) => {
    if (!confirmRemove(mod.filename)) return;
    void work(mod.filename, () => launcherApi.removeInstanceMod(instance.id, mod.filename));
  };

  const updateOne = async (mod: InstalledMod, update: ModUpdate | undefined) => {
    if (!update || !mod.project_id) return;
    await work(
      mod.filename,
      () => updateMod(instance.id, mod, update),
      (reason) => window.alert(`Update fehlgeschlagen: ${errorText(reason)}`),
    );
  };

  const updateAll = async () => {
    const snapshot = updates;
    setUpdatingAll(true);
    try {
      for (const mod of all) {
        if (snapshot[mod.filename]) await updateOne(mod, snapshot[mod.filename]);
      }
    } finally {
      setUpdatingAll(false);
    }
  };

  if (mods === null) {
    return <div className="installed-mods hint">Lade Mods...</div>;
  }
  if (all.length === 0) {
    return (
      <div className="installed-mods empty">
        Keine Mods installiert. Geh zur <b>Entdecken</b>-Seite zum Browsen.
      </div>
    );
  }

  return (
    <div className="installed-mods">
      <div className="mods-toolbar">
        <span className="hint mods-count">
          🧩 {plural(all.length, 'Mod')}
          {disabledCount > 0 && ` · ${disabledCount} deaktiviert`}
          {updateCount > 0 && ` · ⬆ ${plural(updateCount, 'Update')}`}
        </span>
        {updateCount > 1 && (
          <button
            type="button"
            className="btn small-btn primary"
            disabled={updatingAll || busy !== null}
            onClick={() => void updateAll()}
          >
            {updatingAll ? (
              <>
                <span className="spinner" /> Aktualisiere…
              </>
            ) : (
              '⬆ Alle aktualisieren'
            )}
          </button>
        )}
        {all.length > PAGE_SIZE && (
          <input
            className="search-input small"
            placeholder="🔍 Mod suchen…"
            value={filter}
            onChange={(e) => {
              setFilter(e.target.value);
              setPage(0);
            }}
          />
        )}
      </div>
      {shown.length === 0 && filter.trim() !== '' && <div className="hint">Kein Mod passt zu „{filter}".</div>}
      {rows.map((mod) => {
        const update = updates[mod.filename];
        const icon = webImageUrl(mod.icon_url);
        const rowBusy = busy === mod.filename;
        return (
          <InstalledRow
            key={mod.filename}
            enabled={mod.enabled}
            icon={icon ? <img src={icon} alt="" /> : '⌬'}
            name={mod.project_title || mod.filename}
            detail={mod.version_number || formatSize(mod.size)}
            busy={rowBusy}
            onToggle={() => toggle(mod)}
            onRemove={() => remove(mod)}
          >
            {update && (
              <button
                type="button"
                className="btn small-btn"
                title={`Update auf ${update.version_number}`}
                disabled={rowBusy}
                onClick={() => void updateOne(mod, update)}
              >
                ↑ {update.version_number}
              </button>
            )}
          </InstalledRow>
        );
      })}
      <Pager page={pageIndex} pages={pages} onPage={setPage} />
    </div>
  );
}
