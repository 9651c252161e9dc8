// Samples of the community server's player count, oldest first.
import { STORAGE_KEYS, isPlainObject, readJsonArray, writeJson } from './storage';

export interface PlayerSample {
  /** ms since the epoch */
  t: number;
  /** players online */
  n: number;
}

export const HISTORY_MAX_SAMPLES = 96;
export const HISTORY_MIN_GAP_MS = 120_000;

export function playerHistory(): PlayerSample[] {
  return readJsonArray(STORAGE_KEYS.playerHistory).filter(
    (s): s is PlayerSample =>
      isPlainObject(s) && Number.isFinite(s.t) && Number.isFinite(s.n),
  );
}

/** Adds a sample when the last one is older than two minutes; returns the samples. */
export function recordPlayerCount(count: number, now: number = Date.now()): PlayerSample[] {
  const samples = playerHistory();
  const last = samples[samples.length - 1];
  if (last === undefined || now - last.t > HISTORY_MIN_GAP_MS) {
    samples.push({ t: now, n: count });
    while (samples.length > HISTORY_MAX_SAMPLES) samples.shift();
    writeJson(STORAGE_KEYS.playerHistory, samples);
  }
  return samples;
}
