// Dialog that creates an instance: name, loader and game version.
import { useEffect, useState } from 'react';
import { errorText, launcherApi } from '../../bridge';
import type { Loader, VersionEntry } from '../../bridge';
import { LoaderTab } from './LoaderTab';
import Overlay from '../Overlay';

export interface CreateModpackDialogProps {
  onClose: () => void;
  onCreated: () => void;
}

const CREATE_CHOICES: ReadonlyArray<[Loader, string]> = [
  ['fabric', 'für Mods (empfohlen)'],
  ['quilt', 'Fabric-Fork'],
  ['forge', 'klassisch'],
  ['neoforge', 'Forge-Nachfolger'],
  ['vanilla', 'ohne Mods'],
];

export const VERSION_ROWS_SHOWN = 200;

export default function CreateModpackDialog({ onClose, onCreated }: CreateModpackDialogProps) {
  const [name, setName] = useState('');
  const [loader, setLoader] = useState<Loader>('fabric');
  const [search, setSearch] = useState('');
  const [snapshots, setSnapshots] = useState(false);
  const [versions, setVersions] = useState<VersionEntry[]>([]);
  const [selected, setSelected] = useState<string | null>(null);
  const [creating, setCreating] = useState(false);

  useEffect(() => {
    let live = true;
    launcherApi.listVersions(snapshots).then(
      (list) => {
        if (!live || !Array.isArray(list)) return;
        setVersions(list);
        setSelected((current) => current ?? (list.length > 0 ? list[0].id : null));
      },
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, [snapshots]);

  const needle = search.toLowerCase();
  const shown = versions.filter((v) => v.id.toLowerCase().includes(needle)).slice(0, VERSION_ROWS_SHOWN);
  const trimmed = name.trim();

  const create = async () => {
    if (trimmed === '' || selected === null) return;
    setCreating(true);
    try {
      const made = await launcherApi.createInstance(trimmed, selected);
      if (loader !== 'vanilla') await launcherApi.setInstanceLoader(made.id, loader);
      onCreated();
    } catch (reason) {
      window.alert(errorText(reason));
    } finally {
      setCreating(false);
    }
  };

  return (
    <Overlay>
      <div className="modal-backdrop" onClick={(e) => e.target === e.currentTarget && onClose()}>
        <div className="modal" role="dialog" aria-label="Neues Modpack">
          <h2>Neues Modpack</h2>
          <div className="field">
            <label htmlFor="create-name">Name</label>
            <input
              id="create-name"
              autoFocus
              placeholder="z.B. Vanilla 1.21"
              value={name}
              onChange={(e) => setName(e.target.value)}
            />
          </div>
          <div className="field">
            <span>Loader</span>
            <div className="loader-tabs">
              {CREATE_CHOICES.map(([value, hint]) => (
                <LoaderTab key={value} value={value} current={loader} onClick={setLoader} hint={hint} />
              ))}
            </div>
          </div>
          <div className="field">
            <label htmlFor="create-search">Suche</label>
            <input id="create-search" placeholder="1.21..." value={search} onChange={(e) => setSearch(e.target.value)} />
          </div>
          <label className="checkbox">
            <input type="checkbox" checked={snapshots} onChange={(e) => setSnapshots(e.target.checked)} />
            Snapshots zeigen
          </label>
          <div className="version-list">
            {shown.map((v) => (
              <div
                key={v.id}
                role="button"
                className={v.id === selected ? 'version-row active' : 'version-row'}
                onClick={() => setSelected(v.id)}
              >
                <span className="version-id">{v.id}</span>
                <span className={`tag ${v.type}`}>{v.type}</span>
              </div>
            ))}
          </div>
          <div className="modal-actions">
            <button type="button" className="btn ghost" onClick={onClose}>
              Abbrechen
            </button>
            <button
              type="button"
              className="btn primary"
              disabled={creating || trimmed === '' || selected === null}
              onClick={() => void create()}
            >
              {creating ? 'Erstelle...' : 'Erstellen'}
            </button>
          </div>
        </div>
      </div>
    </Overlay>
  );
}
