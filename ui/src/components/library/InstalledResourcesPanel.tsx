// The resource or shader packs of one instance: pages of six, switching and removal.
import { useCallback, useEffect, useRef, useState } from 'react';
import { launcherApi } from '../../bridge';
import type { InstalledResource, Instance, ResourceSubdir } from '../../bridge';
import { formatSize } from '../../lib/format';
import { InstalledRow, confirmRemove, useRowWork } from './InstalledRow';
import { PAGE_SIZE, Pager, clampPage, pageCount } from './Pager';

export interface InstalledResourcesPanelProps {
  instance: Instance;
  subdir: ResourceSubdir;
  icon: string;
  emptyHint: string;
}

export default function InstalledResourcesPanel({ instance, subdir, icon, emptyHint }: InstalledResourcesPanelProps) {
  const [packs, setPacks] = useState<InstalledResource[] | null>(null);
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

  const { busy, work } = useRowWork(load);

  if (packs === null) return <div className="installed-mods hint">Lade...</div>;
  if (packs.length === 0) return <div className="installed-mods empty">{emptyHint}</div>;

  const pages = pageCount(packs.length);
  const pageIndex = clampPage(page, packs.length);
  const rows = packs.slice(pageIndex * PAGE_SIZE, pageIndex * PAGE_SIZE + PAGE_SIZE);

  return (
    <div className="installed-mods">
      {rows.map((pack) => (
        <InstalledRow
          key={pack.filename}
          enabled={pack.enabled}
          icon={icon}
          name={pack.filename.replace(/\.zip$/, '')}
          detail={formatSize(pack.size)}
          busy={busy === pack.filename}
          onToggle={() =>
            void work(pack.filename, () => launcherApi.setResourceEnabled(instance.id, subdir, pack.filename, !pack.enabled))
          }
          onRemove={() => {
            if (!confirmRemove(pack.filename)) return;
            void work(pack.filename, () => launcherApi.removeInstanceResource(instance.id, subdir, pack.filename));
          }}
        />
      ))}
      <Pager page={pageIndex} pages={pages} onPage={setPage} />
    </div>
  );
}
