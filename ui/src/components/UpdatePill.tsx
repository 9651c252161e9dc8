// The update indicator in the top right corner.
import { useEffect, useState } from 'react';
import { errorText, launcherApi, listenEvent } from '../bridge';
import type { UpdateInfo } from '../bridge';

export const UPDATE_CHECK_MS = 1_800_000;

export type UpdateState =
  | { kind: 'checking' }
  | { kind: 'up_to_date' }
  | { kind: 'available'; info: UpdateInfo }
  | { kind: 'downloading'; downloaded: number; total: number }
  | { kind: 'error'; message: string };

function num(value: unknown): number {
  const n = Number(value);
  return Number.isFinite(n) ? n : 0;
}

/** "Lädt 42%", or "Lädt ..." while the size is unknown. */
export function downloadText(downloaded: number, total: number): string {
  return total > 0 ? `Lädt ${Math.round((downloaded / total) * 100)}%` : 'Lädt ...';
}

export default function UpdatePill() {
  const [state, setState] = useState<UpdateState>({ kind: 'checking' });

  useEffect(() => {
    let alive = true;
    const check = () => {
      launcherApi.checkUpdate().then(
        (info) => {
          if (!alive) return;
          setState(info?.update_available === true ? { kind: 'available', info } : { kind: 'up_to_date' });
        },
        () => {
          if (alive) setState({ kind: 'up_to_date' });
        },
      );
    };
    check();
    const timer = window.setInterval(check, UPDATE_CHECK_MS);
    const progress = listenEvent('update:progress', (e) => {
      const p: unknown[] = Array.isArray(e.payload) ? e.payload : [];
      setState({ kind: 'downloading', downloaded: num(p[1]), total: num(p[2]) });
    });
    return () => {
      alive = false;
      window.clearInterval(timer);
      progress.unsubscribe();
    };
  }, []);

  switch (state.kind) {
    case 'checking':
    case 'up_to_date':
      return null;
    case 'available': {
      const { info } = state;
      const apply = () => {
        setState({ kind: 'downloading', downloaded: 0, total: 0 });
        launcherApi.applyUpdate(info.download_url).catch((reason: unknown) => {
          setState({ kind: 'error', message: errorText(reason) });
        });
      };
      return (
        <button type="button" className="update-pill" title={info.notes ?? ''} onClick={apply}>
          <span className="update-arrow">↓</span>
          {`Update ${info.latest_version}`}
        </button>
      );
    }
    case 'downloading':
      return (
        <button type="button" className="update-pill downloading" disabled>
          <span className="spinner" />
          {downloadText(state.downloaded, state.total)}
        </button>
      );
    case 'error':
      return (
        <button
          type="button"
          className="update-pill error"
          onClick={() => setState({ kind: 'up_to_date' })}
        >
          ⚠ Update fehlgeschlagen
        </button>
      );
  }
}
