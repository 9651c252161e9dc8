// The resource or shader packs of one instance: pages of six, switching and removal.
import { useCallback, useEffect, useRef, useState } from 'react';
import { launcherApi } from '../../bridge';
import type { InstalledResource, Instance, ResourceSubdir } from '../../bridge';
import { formatSize } from '../../lib/format';
import { PAGE_SIZE, Pager, RowSwitch, clampPage, pageCount } from './Pager';

export interface InstalledResourcesPanelProps {
  instance: Instance;
  subdir: ResourceSubdir;
  icon: string;
  emptyHint: string;
}

export default function InstalledResourcesPanel({ instance, subdir, icon, emptyHint }: InstalledResourcesPanelProps) {
  const [packs, setPacks] = useState<InstalledResource[] | null>(null);
  const [busy, setBusy] = useState<string | null>(null);
  const [page, setPage] = useState(0);
  const key = `${instance.id}\n${subdir}`;
  const current = useRef(key);
  current.current = key;

  const load = useCallback(async () => {
    const asked = current.current;
    const [id, dir] = asked.split('\n') as [string, ResourceSubdir];
    try {
      const list = await launcherApi.listInstanceResources(id, dir);
      if (current.current === asked) setPacks(Array.isArray(list) ? list : []);
    } catch {
      // the panel keeps what it showed
    }
  }, []);

  useEffect(() => {
    setPage(0);
    setPacks(null);
    void load();
  }, [key, load]);

  const withBusy = async (filename: string, work: () => Promise<unknown>) => {
    setBusy(filename);
    try {
      await work();
      await load();
    } catch {
      // a failed switch or removal shows nothing
    } finally {
      setBusy((mark) => (mark === filename ? null : mark));
    }
  };

  if (packs === null) return <div className="installed-mods hint">Lade...</div>;
  if (packs.length === 0) return <div className="installed-mods empty">{emptyHint}</div>;

  const pages = pageCount(packs.length);
  const pageIndex = clampPage(page, packs.length);
  const rows = packs.slice(pageIndex * PAGE_SIZE, pageIndex * PAGE_SIZE + PAGE_SIZE);

  return (
    <div className="installed-mods">
      {rows.map((pack) => {
        const rowBusy = busy === pack.filename;
        return (
          <div key={pack.filename} className={pack.enabled ? 'installed-mod-row' : 'installed-mod-row disabled'}>
            <div className="installed-mod-icon">{icon}</div>
            <div className="instance-meta-block">
              <div className="installed-mod-name">{pack.filename.replace(/\.zip$/, '')}</div>
              <div className="instance-meta">
                {formatSize(pack.size)}
                {!pack.enabled && ' · deaktiviert'}
              </div>
            </div>
            <RowSwitch
              on={pack.enabled}
              disabled={rowBusy}
              onClick={() =>
                void withBusy(pack.filename, () =>
                  launcherApi.setResourceEnabled(instance.id, subdir, pack.filename, !pack.enabled),
                )
              }
            />
            <button
              type="button"
              className="btn small-btn ghost"
              title="Entfernen"
              disabled={rowBusy}
              onClick={() => {
                if (!window.confirm(`"${pack.filename}" entfernen?`)) return;
                void withBusy(pack.filename, () => launcherApi.removeInstanceResource(instance.id, subdir, pack.filename));
              }}
            >
              ✕
            </button>
          </div>
        );
      })}
      <Pager page={pageIndex} pages={pages} onPage={setPage} />
    </div>
  );
}
