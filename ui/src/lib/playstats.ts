// Play statistics per instance: launches, minutes played and the open session.
import { STORAGE_KEYS, isPlainObject, ownValue, readJsonObject, writeJson } from './storage';

export interface PlayRecord {
  launches: number;
  minutes: number;
  /** ms since the epoch; present only while a session is open */
  lastStart?: number;
}

/** Sessions this short (in minutes) add no play time. */
const MIN_SESSION_MINUTES = 0.17;

function finite(value: unknown): number | undefined {
  return typeof value === 'number' && Number.isFinite(value) ? value : undefined;
}

/** A stored record with its numbers checked; malformed fields read as absent or 0. */
function readRecord(value: unknown): PlayRecord | undefined {
  if (!isPlainObject(value)) return undefined;
  const record: PlayRecord = {
    launches: finite(value.launches) ?? 0,
    minutes: finite(value.minutes) ?? 0,
  };
  const lastStart = finite(value.lastStart);
  if (lastStart !== undefined) record.lastStart = lastStart;
  return record;
}

export function allPlayStats(): Record<string, PlayRecord> {
  const stored = readJsonObject(STORAGE_KEYS.playStats);
  const out: Record<string, PlayRecord> = {};
  for (const [id, value] of Object.entries(stored)) {
    const record = readRecord(value);
    if (record) out[id] = record;
  }
  return out;
}

export function playStats(instanceId: string): { launches: number; minutes: number } {
  const record = readRecord(ownValue(readJsonObject(STORAGE_KEYS.playStats), instanceId));
  return { launches: record?.launches ?? 0, minutes: record?.minutes ?? 0 };
}

/** Counts a game start and opens a play session. */
export function recordLaunch(instanceId: string, now: number = Date.now()): void {
  const stored = readJsonObject(STORAGE_KEYS.playStats);
  const record = readRecord(ownValue(stored, instanceId)) ?? { launches: 0, minutes: 0 };
  record.launches += 1;
  record.lastStart = now;
  stored[instanceId] = record;
  writeJson(STORAGE_KEYS.playStats, stored);
}

/** Closes the open session, adding its minutes; does nothing when none is open. */
export function endPlaySession(instanceId: string, now: number = Date.now()): void {
  const stored = readJsonObject(STORAGE_KEYS.playStats);
  const record = readRecord(ownValue(stored, instanceId));
  if (!record || record.lastStart === undefined) return;
  const elapsed = (now - record.lastStart) / 60_000;
  if (elapsed > MIN_SESSION_MINUTES) record.minutes += elapsed;
  delete record.lastStart;
  stored[instanceId] = record;
  writeJson(STORAGE_KEYS.playStats, stored);
}

/** "—", "59 min", "1.5 h", "12 h". */
export function formatPlayTime(minutes: number): string {
  if (!(minutes >= 1)) return '—';
  if (minutes < 60) return `${Math.round(minutes)} min`;
  const hours = minutes / 60;
  return `${hours >= 10 ? Math.round(hours) : hours.toFixed(1)} h`;
}
