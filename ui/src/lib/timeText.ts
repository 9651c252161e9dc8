// Short German texts for points in time, shared by the home and stats pages.

/** "gerade eben", "vor 5 min", "vor 3 h", "vor 2 Tagen"; a time that cannot be read gives "". */
export function relativeTime(iso: string, now: number = Date.now()): string {
  const then = Date.parse(iso);
  if (Number.isNaN(then)) return '';
  const m = Math.floor((now - then) / 60_000);
  if (m < 1) return 'gerade eben';
  if (m < 60) return `vor ${m} min`;
  const h = Math.floor(m / 60);
  if (h < 24) return `vor ${h} h`;
  return `vor ${Math.floor(h / 24)} Tagen`;
}

/** Sorts by `last_played` as text, newest first; entries without one are left out. */
export function byLastPlayed<T extends { last_played: string | null }>(list: readonly T[]): T[] {
  return list
    .filter((i) => i.last_played)
    .sort((a, b) => ((a.last_played ?? '') < (b.last_played ?? '') ? 1 : (a.last_played ?? '') > (b.last_played ?? '') ? -1 : 0));
}
