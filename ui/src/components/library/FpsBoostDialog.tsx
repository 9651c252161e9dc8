// The FPS boost's run as the library page passes it in: working, its result, or its failure.
import type { FpsBoostResult } from '../../bridge';
import Overlay from '../Overlay';

export type FpsBoostState = 'running' | 'done' | 'error';

export interface FpsBoostDialogProps {
  state: FpsBoostState;
  result: FpsBoostResult | null;
  error: string;
  onClose: () => void;
}

export default function FpsBoostDialog({ state, result, error, onClose }: FpsBoostDialogProps) {
  const running = state === 'running';
  return (
    <Overlay>
      <div className="modal-backdrop" onClick={(e) => e.target === e.currentTarget && !running && onClose()}>
        <div className="modal" data-dialog="fps" role="dialog" aria-label="FPS Boost" data-state={state}>
          <h2>⚡ FPS Boost</h2>
          {running && (
            <div>
              <p className="hint">Lade Performance-Mods von Modrinth (Sodium, Lithium, FerriteCore, …)</p>
              <div className="progress-bar">
                <div className="progress-fill" style={{ width: '100%', animation: 'shimmer 1.4s linear infinite' }} />
              </div>
            </div>
          )}
          {state === 'done' && result && (
            <div>
              <div className="fps-result-block">
                <div className="fps-result-title">✅ Installiert ({result.installed.length})</div>
                {result.installed.length > 0 ? (
                  <ul className="fps-list">
                    {result.installed.map((title, i) => (
                      <li key={i}>{title}</li>
                    ))}
                  </ul>
                ) : (
                  <p className="hint">Nichts installiert.</p>
                )}
              </div>
              {result.skipped.length > 0 && (
                <div className="fps-result-block">
                  <div className="fps-result-title">⚠️ Übersprungen ({result.skipped.length})</div>
                  <ul className="fps-list muted">
                    {result.skipped.map((skip, i) => (
                      <li key={i}>
                        <b>{skip.mod_id}</b> — {skip.reason}
                      </li>
                    ))}
                  </ul>
                </div>
              )}
              <p className="hint">Starte das Modpack neu, damit die Mods aktiv werden.</p>
            </div>
          )}
          {state === 'error' && <div className="alert error">{error || 'Unbekannter Fehler'}</div>}
          <div className="modal-actions">
            {running ? (
              <button type="button" className="btn" disabled>
                Läuft...
              </button>
            ) : (
              <button type="button" className="btn primary" onClick={onClose}>
                Schließen
              </button>
            )}
          </div>
        </div>
      </div>
    </Overlay>
  );
}
