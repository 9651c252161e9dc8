// Stats page figures from the instances, their mod counts and the play statistics.
import type { Instance } from '../bridge/types';
import type { PlayRecord } from './playstats';

export interface StatsRow {
  instance: Instance;
  modCount: number;
}

export interface StatsSummary {
  totalMods: number;
  playedCount: number;
  totalRam: number;
  /** loader value → count, in order of first appearance */
  loaders: [string, number][];
  totalLaunches: number;
  totalMinutes: number;
}

export function statsSummary(rows: readonly StatsRow[], plays: Record<string, PlayRecord>): StatsSummary {
  const loaders = new Map<string, number>();
  for (const { instance } of rows) loaders.set(instance.loader, (loaders.get(instance.loader) ?? 0) + 1);
  const records = Object.values(plays);
  return {
    totalMods: rows.reduce((sum, r) => sum + r.modCount, 0),
    playedCount: rows.filter((r) => r.instance.last_played).length,
    totalRam: rows.reduce((sum, r) => sum + r.instance.max_ram_mb, 0),
    loaders: [...loaders],
    totalLaunches: records.reduce((sum, p) => sum + p.launches, 0),
    totalMinutes: records.reduce((sum, p) => sum + p.minutes, 0),
  };
}

/** Stable sort, largest key first. */
export function sortDesc<T>(list: readonly T[], key: (item: T) => number): T[] {
  return list
    .map((item, i) => ({ item, i, k: key(item) }))
    .sort((a, b) => b.k - a.k || a.i - b.i)
    .map((e) => e.item);
}

export const MOST_PLAYED_MAX = 8;

/** Instances with launches, by minutes (or launches when no minutes), at most 8. */
export function mostPlayed(
  instances: readonly Instance[],
  plays: Record<string, PlayRecord>,
): { instance: Instance; launches: number; minutes: number }[] {
  const rows = instances
    .map((instance) => {
      const p = Object.prototype.hasOwnProperty.call(plays, instance.id) ? plays[instance.id] : undefined;
      return { instance, launches: p?.launches ?? 0, minutes: p?.minutes ?? 0 };
    })
    .filter((r) => r.launches > 0);
  return sortDesc(rows, (r) => (r.minutes !== 0 ? r.minutes : r.launches)).slice(0, MOST_PLAYED_MAX);
}

/** Bar width in percent: at least 3. */
export function barPercent(count: number, largest: number): number {
  return Math.max(3, (count / Math.max(1, largest)) * 100);
}

export function placeMark(index: number): string {
  return ['🥇', '🥈', '🥉'][index] ?? `${index + 1}.`;
}
