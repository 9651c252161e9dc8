// Ctrl+K palette: pages, launching and opening instances, themes and accents.
import { useEffect, useLayoutEffect, useMemo, useRef, useState, type KeyboardEvent } from 'react';
import { errorText, launcherApi } from '../bridge';
import type { Instance } from '../bridge';
import { applyAccent, applyTheme } from '../lib/appearance';
import type { PageId } from '../lib/pages';
import { matchPalette, paletteEntries, type PaletteEntry } from '../lib/palette';
import { recordLaunch } from '../lib/playstats';

export interface CommandPaletteProps {
  open: boolean;
  onClose: () => void;
  onNavigate: (page: PageId) => void;
  onOpenInstance: (instanceId: string) => void;
}

function launch(inst: Instance) {
  recordLaunch(inst.id);
  launcherApi.launchInstance(inst.id).catch((reason: unknown) => {
    window.alert(`Start fehlgeschlagen: ${errorText(reason)}`);
  });
}

export default function CommandPalette({ open, onClose, onNavigate, onOpenInstance }: CommandPaletteProps) {
  const [instances, setInstances] = useState<Instance[]>([]);

  // each opening loads the list again; a failure keeps the one held
  useEffect(() => {
    if (!open) return;
    let alive = true;
    launcherApi.listInstances().then(
      (list) => {
        if (alive && Array.isArray(list)) setInstances(list);
      },
      () => undefined,
    );
    return () => {
      alive = false;
    };
  }, [open]);

  const entries = useMemo(
    () =>
      paletteEntries(instances, {
        navigate: onNavigate,
        launch,
        openInstance: onOpenInstance,
        applyTheme: (id) => void applyTheme(id),
        applyAccent: (id) => void applyAccent(id),
      }),
    [instances, onNavigate, onOpenInstance],
  );

  // the body mounts afresh on every opening: empty query, first row selected
  return open ? <PaletteBody entries={entries} onClose={onClose} /> : null;
}

function PaletteBody({ entries, onClose }: { entries: PaletteEntry[]; onClose: () => void }) {
  const [query, setQuery] = useState('');
  const [selected, setSelected] = useState(0);
  const input = useRef<HTMLInputElement>(null);
  const rows = useMemo(() => matchPalette(entries, query), [entries, query]);

  // focused in the commit that opens it: the keys typed right after Ctrl+K land in the field
  useLayoutEffect(() => input.current?.focus(), []);

  const runRow = (entry: PaletteEntry) => {
    entry.run();
    onClose();
  };

  const onKeyDown = (e: KeyboardEvent<HTMLInputElement>) => {
    switch (e.key) {
      case 'ArrowDown':
        e.preventDefault();
        setSelected((i) => Math.min(i + 1, Math.max(rows.length - 1, 0)));
        break;
      case 'ArrowUp':
        e.preventDefault();
        setSelected((i) => Math.max(i - 1, 0));
        break;
      case 'Enter': {
        e.preventDefault();
        const entry = rows[selected];
        if (entry) runRow(entry);
        break;
      }
      case 'Escape':
        e.preventDefault();
        onClose();
        break;
    }
  };
  return (
    <div className="palette-backdrop" onClick={onClose}>
      <div className="palette" role="dialog" aria-label="Suche" onClick={(e) => e.stopPropagation()}>
        <input
          ref={input}
          className="palette-input"
          placeholder="Was suchst du? (Seiten, Modpacks, Themes …)"
          value={query}
          onChange={(e) => {
            setQuery(e.target.value);
            setSelected(0);
          }}
          onKeyDown={onKeyDown}
        />
        <div className="palette-list" role="listbox">
          {rows.length === 0 ? (
            <div className="palette-empty">Nichts gefunden 🤷</div>
          ) : (
            rows.map((entry, i) => (
              <div
                key={entry.id}
                role="option"
                aria-selected={i === selected}
                className={i === selected ? 'palette-item active' : 'palette-item'}
                onMouseMove={() => setSelected(i)}
                onClick={() => runRow(entry)}
              >
                <span className="palette-label">{entry.label}</span>
                {entry.hint && <span className="palette-hint">{entry.hint}</span>}
              </div>
            ))
          )}
        </div>
        <div className="palette-footer">
          <kbd>↑↓</kbd> wählen · <kbd>Enter</kbd> ausführen · <kbd>Esc</kbd> schließen
        </div>
      </div>
    </div>
  );
}
