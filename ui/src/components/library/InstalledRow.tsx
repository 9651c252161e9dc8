// One installed file in a panel's list: icon, name, detail, a switch and removal; and the work on a row.
import { useState } from 'react';
import type { ReactNode } from 'react';

function RowSwitch({ on, disabled, onClick }: { on: boolean; disabled: boolean; onClick: () => void }) {
  return (
    <button
      type="button"
      className={on ? 'toggle-switch on' : 'toggle-switch'}
      title={on ? 'Deaktivieren' : 'Aktivieren'}
      disabled={disabled}
      onClick={onClick}
    >
      <span className="toggle-knob" />
    </button>
  );
}

export interface InstalledRowProps {
  enabled: boolean;
  icon: ReactNode;
  name: string;
  detail: string;
  busy: boolean;
  onToggle: () => void;
  onRemove: () => void;
  /** Buttons before the switch. */
  children?: ReactNode;
}

export function InstalledRow({ enabled, icon, name, detail, busy, onToggle, onRemove, children }: InstalledRowProps) {
  return (
    <div className={enabled ? 'installed-mod-row' : 'installed-mod-row disabled'}>
      <div className="installed-mod-icon">{icon}</div>
      <div className="instance-meta-block">
        <div className="installed-mod-name">{name}</div>
        <div className="instance-meta">
          {detail}
          {!enabled && ' · deaktiviert'}
        </div>
      </div>
      {children}
      <RowSwitch on={enabled} disabled={busy} onClick={onToggle} />
      <button type="button" className="btn small-btn ghost" title="Entfernen" disabled={busy} onClick={onRemove}>
        ✕
      </button>
    </div>
  );
}

/**
 * The file being worked on, and `work(filename, task, failed)`: marks the file busy, runs the task, reloads the
 * list, and hands a failure to `failed` (by default it shows nothing; the list stays until the next load).
 */
export function useRowWork(load: () => Promise<void>) {
  const [busy, setBusy] = useState<string | null>(null);
  const work = async (
    filename: string,
    task: () => Promise<unknown>,
    failed: (reason: unknown) => void = () => undefined,
  ) => {
    setBusy(filename);
    try {
      await task();
      await load();
    } catch (reason) {
      failed(reason);
    } finally {
      setBusy((mark) => (mark === filename ? null : mark));
    }
  };
  return { busy, work };
}

/** Asks before a file is removed. */
export const confirmRemove = (filename: string) => window.confirm(`"${filename}" entfernen?`);
