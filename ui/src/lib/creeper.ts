// Rules of the hidden mini-game, as a reducer over its state.

export interface Creeper {
  id: number;
  /** percent of the board */
  x: number;
  y: number;
  /** ms */
  bornAt: number;
}

export interface CreeperState {
  running: boolean;
  secondsLeft: number;
  score: number;
  creepers: Creeper[];
  nextId: number;
  best: number;
  /** best score when the last game started, for the record line */
  bestBefore: number;
  /** a game has been played since opening */
  played: boolean;
}

export type CreeperAction =
  | { type: 'start' }
  | { type: 'tick' }
  /** `rx` and `ry` are random numbers in [0, 1) */
  | { type: 'spawn'; now: number; rx: number; ry: number }
  | { type: 'hit'; id: number };

export const GAME_SECONDS = 30;
export const CREEPER_LIFETIME_MS = 1400;
export const MAX_CREEPERS = 4;
export const SPAWN_EVERY_MS = 450;

export function initialCreeperState(best: number): CreeperState {
  return {
    running: false,
    secondsLeft: GAME_SECONDS,
    score: 0,
    creepers: [],
    nextId: 1,
    best,
    bestBefore: best,
    played: false,
  };
}

export function creeperReducer(state: CreeperState, action: CreeperAction): CreeperState {
  switch (action.type) {
    case 'start':
      return { ...state, running: true, secondsLeft: GAME_SECONDS, score: 0, creepers: [], bestBefore: state.best };
    case 'tick': {
      if (!state.running) return state;
      if (state.secondsLeft > 1) return { ...state, secondsLeft: state.secondsLeft - 1 };
      return {
        ...state,
        running: false,
        secondsLeft: 0,
        creepers: [],
        played: true,
        best: Math.max(state.best, state.score),
      };
    }
    case 'spawn': {
      if (!state.running) return state;
      const alive = state.creepers.filter((c) => c.bornAt > action.now - CREEPER_LIFETIME_MS);
      if (alive.length >= MAX_CREEPERS) return { ...state, creepers: alive };
      const creeper = { id: state.nextId, x: 5 + action.rx * 85, y: 8 + action.ry * 78, bornAt: action.now };
      return { ...state, creepers: [...alive, creeper], nextId: state.nextId + 1 };
    }
    case 'hit': {
      if (!state.running || !state.creepers.some((c) => c.id === action.id)) return state;
      return { ...state, creepers: state.creepers.filter((c) => c.id !== action.id), score: state.score + 1 };
    }
  }
}

/** The record line shows for a score above 0 that reached the best score before the game. */
export function isNewRecord(state: CreeperState): boolean {
  return state.played && !state.running && state.score > 0 && state.score >= state.bestBefore;
}
