// The page's local-storage keys and tolerant readers for them.

export const STORAGE_KEYS = {
  theme: 'morva-theme',
  accent: 'morva-accent',
  sound: 'morva-sound',
  playStats: 'morva-playstats',
  favorites: 'morva-favorites',
  emojis: 'morva-emojis',
  playerHistory: 'morva-player-history',
  creeperHighscore: 'morva-creeper-highscore',
} as const;

export type StorageKey = (typeof STORAGE_KEYS)[keyof typeof STORAGE_KEYS];

/** The stored text, or null when the key is missing or storage is unavailable. */
export function readText(key: StorageKey): string | null {
  try {
    return window.localStorage.getItem(key);
  } catch {
    return null;
  }
}

export function writeText(key: StorageKey, value: string): void {
  try {
    window.localStorage.setItem(key, value);
  } catch {
    // storage full or blocked: the value lives only until the page is reloaded
  }
}

function parseStored(key: StorageKey): unknown {
  const text = readText(key);
  if (text === null) return undefined;
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

export function isPlainObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/** A stored JSON object; anything else (missing, unparsable, array, scalar) reads as {}. */
export function readJsonObject(key: StorageKey): Record<string, unknown> {
  const value = parseStored(key);
  return isPlainObject(value) ? value : {};
}

/** A stored JSON array; anything else reads as []. */
export function readJsonArray(key: StorageKey): unknown[] {
  const value = parseStored(key);
  return Array.isArray(value) ? value : [];
}

export function writeJson(key: StorageKey, value: unknown): void {
  writeText(key, JSON.stringify(value));
}

/** Own-property lookup, so stored ids like "constructor" never reach the prototype. */
export function ownValue(record: Record<string, unknown>, key: string): unknown {
  return Object.prototype.hasOwnProperty.call(record, key) ? record[key] : undefined;
}

/** The mini-game's best score: a leading decimal number counts, anything else is 0. */
export function readHighscore(): number {
  const match = /^\d+/.exec(readText(STORAGE_KEYS.creeperHighscore) ?? '');
  return match ? Number(match[0]) : 0;
}

export function writeHighscore(score: number): void {
  writeText(STORAGE_KEYS.creeperHighscore, String(score));
}
