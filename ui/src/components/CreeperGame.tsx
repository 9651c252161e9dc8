// The hidden mini-game: click the creepers away before they vanish.
import { useEffect, useReducer } from 'react';
import { creeperReducer, initialCreeperState, isNewRecord, SPAWN_EVERY_MS } from '../lib/creeper';
import { readHighscore, writeHighscore } from '../lib/storage';

// 8 × 8 face: rows of columns that are black
const FACE: ReadonlyArray<readonly number[]> = [
  [],
  [1, 2, 5, 6],
  [1, 2, 5, 6],
  [3, 4],
  [2, 3, 4, 5],
  [2, 3, 4, 5],
  [2, 5],
  [],
];

function CreeperFace() {
  return (
    <svg viewBox="0 0 8 8" width={44} height={44} shapeRendering="crispEdges" aria-hidden="true">
      <rect width="8" height="8" fill="#48b33c" />
      {FACE.flatMap((cols, y) => cols.map((x) => <rect key={`${x}-${y}`} x={x} y={y} width="1" height="1" fill="#0a0a0a" />))}
    </svg>
  );
}

export default function CreeperGame({ onClose }: { onClose: () => void }) {
  const [state, dispatch] = useReducer(creeperReducer, undefined, () => initialCreeperState(readHighscore()));

  useEffect(() => {
    if (!state.running) return;
    const clock = window.setInterval(() => dispatch({ type: 'tick' }), 1000);
    const spawn = window.setInterval(
      () => dispatch({ type: 'spawn', now: Date.now(), rx: Math.random(), ry: Math.random() }),
      SPAWN_EVERY_MS,
    );
    return () => {
      window.clearInterval(clock);
      window.clearInterval(spawn);
    };
  }, [state.running]);

  useEffect(() => {
    if (state.best > readHighscore()) writeHighscore(state.best);
  }, [state.best]);

  return (
    <div className="modal-backdrop" onClick={onClose}>
      <div className="modal creeper-game" role="dialog" aria-label="Creeper-Jagd" onClick={(e) => e.stopPropagation()}>
        <div className="cg-head">
          <h2>🥚 Creeper-Jagd!</h2>
          <button type="button" className="btn ghost small-btn" aria-label="Schließen" onClick={onClose}>
            ✕
          </button>
        </div>
        <div className="cg-stats">
          <span>⏱️ {state.secondsLeft}s</span>
          <span>💥 {state.score}</span>
          <span>🏆 {Math.max(state.best, state.score)}</span>
        </div>
        <div className="cg-arena">
          {state.creepers.map((c) => (
            <button
              key={c.id}
              type="button"
              className="cg-creeper"
              aria-label="Creeper"
              style={{ left: `${c.x}%`, top: `${c.y}%` }}
              onPointerDown={() => dispatch({ type: 'hit', id: c.id })}
            >
              <CreeperFace />
            </button>
          ))}
          {!state.running && (
            <div className="cg-overlay">
              {state.played ? (
                <p className="cg-result">
                  💥 {state.score} Creeper erwischt!{isNewRecord(state) && ' 🏆 Neuer Rekord!'}
                </p>
              ) : (
                <p>
                  Creeper tauchen auf — <b>klick sie weg</b>, bevor sie verschwinden!
                </p>
              )}
              <button type="button" className="btn primary" onClick={() => dispatch({ type: 'start' })}>
                {state.played ? '🔁 Nochmal!' : "▶ Los geht's!"}
              </button>
            </div>
          )}
        </div>
        <p className="hint small">Psst — du hast das Geheimnis gefunden! 🤫</p>
      </div>
    </div>
  );
}
