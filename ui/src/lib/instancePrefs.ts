// Favourite instances and their emoji icons.
import { STORAGE_KEYS, ownValue, readJsonArray, readJsonObject, writeJson } from './storage';

function favorites(): string[] {
  return readJsonArray(STORAGE_KEYS.favorites).filter((id): id is string => typeof id === 'string');
}

/** Favourite ids in the order they were marked. */
export function favoriteIds(): string[] {
  return favorites();
}

export function isFavorite(instanceId: string): boolean {
  return favorites().includes(instanceId);
}

/** Removes or appends the id; true when it is a favourite afterwards. */
export function toggleFavorite(instanceId: string): boolean {
  const list = favorites();
  const wasAbsent = !list.includes(instanceId);
  const next = wasAbsent ? [...list, instanceId] : list.filter((id) => id !== instanceId);
  writeJson(STORAGE_KEYS.favorites, next);
  return wasAbsent;
}

export function instanceEmoji(instanceId: string): string | null {
  const value = ownValue(readJsonObject(STORAGE_KEYS.emojis), instanceId);
  return typeof value === 'string' && value !== '' ? value : null;
}

/** Sets the icon; an empty or absent emoji removes it. */
export function setInstanceEmoji(instanceId: string, emoji?: string | null): void {
  const stored = readJsonObject(STORAGE_KEYS.emojis);
  if (emoji) stored[instanceId] = emoji;
  else delete stored[instanceId];
  writeJson(STORAGE_KEYS.emojis, stored);
}
