import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { favoriteIds, instanceEmoji, isFavorite, setInstanceEmoji, toggleFavorite } from '../../src/lib/instancePrefs';
import { playerHistory, recordPlayerCount } from '../../src/lib/playerHistory';
import { allPlayStats, endPlaySession, formatPlayTime, playStats, recordLaunch } from '../../src/lib/playstats';
import { readHighscore } from '../../src/lib/storage';

const T0 = 1_750_000_000_000;
const stored = (key: string) => JSON.parse(localStorage.getItem(key) ?? 'null');

beforeEach(() => localStorage.clear());

describe('reading stored values that are missing or damaged', () => {
  const cases: Array<{ name: string; key: string; text: string | null; read: () => unknown; expected: unknown }> = [
    { name: 'play stats missing', key: 'morva-playstats', text: null, read: allPlayStats, expected: {} },
    { name: 'play stats a lone brace', key: 'morva-playstats', text: '{', read: allPlayStats, expected: {} },
    { name: 'play stats an array', key: 'morva-playstats', text: '[1,2]', read: allPlayStats, expected: {} },
    {
      name: 'play stats with a broken record',
      key: 'morva-playstats',
      text: '{"a":5,"b":{"launches":"3","minutes":12.5},"c":{"launches":2,"minutes":1,"lastStart":7}}',
      read: allPlayStats,
      expected: { b: { launches: 0, minutes: 12.5 }, c: { launches: 2, minutes: 1, lastStart: 7 } },
    },
    { name: 'play stats of an unknown id', key: 'morva-playstats', text: '{}', read: () => playStats('x'), expected: { launches: 0, minutes: 0 } },
    { name: 'play stats under a prototype name', key: 'morva-playstats', text: '{}', read: () => playStats('constructor'), expected: { launches: 0, minutes: 0 } },
    { name: 'favourites not JSON', key: 'morva-favorites', text: 'nope', read: favoriteIds, expected: [] },
    { name: 'favourites an object', key: 'morva-favorites', text: '{"a":1}', read: favoriteIds, expected: [] },
    { name: 'favourites with non-ids', key: 'morva-favorites', text: '["a",1,null,"b"]', read: favoriteIds, expected: ['a', 'b'] },
    { name: 'emojis an array', key: 'morva-emojis', text: '["🔥"]', read: () => instanceEmoji('0'), expected: null },
    { name: 'emoji not text', key: 'morva-emojis', text: '{"a":7}', read: () => instanceEmoji('a'), expected: null },
    { name: 'history not JSON', key: 'morva-player-history', text: '[{', read: playerHistory, expected: [] },
    { name: 'history with bad samples', key: 'morva-player-history', text: '[{"t":1,"n":2},{"t":"x","n":1},3]', read: playerHistory, expected: [{ t: 1, n: 2 }] },
    { name: 'highscore missing', key: 'morva-creeper-highscore', text: null, read: readHighscore, expected: 0 },
    { name: 'highscore with a tail', key: 'morva-creeper-highscore', text: '12abc', read: readHighscore, expected: 12 },
    { name: 'highscore not a number', key: 'morva-creeper-highscore', text: 'abc12', read: readHighscore, expected: 0 },
  ];

  it('reads each as its empty value or its usable part', () => {
    for (const c of cases) {
      localStorage.clear();
      if (c.text !== null) localStorage.setItem(c.key, c.text);
      expect(c.read(), c.name).toEqual(c.expected);
    }
  });

  it('replaces an unparsable value at the next write and keeps other entries', () => {
    localStorage.setItem('morva-playstats', '{');
    recordLaunch('i1', T0);
    expect(stored('morva-playstats')).toEqual({ i1: { launches: 1, minutes: 0, lastStart: T0 } });

    localStorage.setItem('morva-playstats', '{"other":{"launches":4,"minutes":30},"junk":"x"}');
    recordLaunch('i1', T0);
    expect(stored('morva-playstats')).toEqual({
      other: { launches: 4, minutes: 30 },
      junk: 'x',
      i1: { launches: 1, minutes: 0, lastStart: T0 },
    });
  });
});

describe('play statistics', () => {
  const sessions = [
    { name: '10 seconds add no minutes', seconds: 10, minutes: 0 },
    { name: '15 minutes add 15', seconds: 900, minutes: 15 },
  ];

  it('counts launches and adds sessions longer than about ten seconds', () => {
    for (const s of sessions) {
      localStorage.clear();
      recordLaunch('i1', T0);
      endPlaySession('i1', T0 + s.seconds * 1000);
      expect(stored('morva-playstats').i1, s.name).toEqual({ launches: 1, minutes: s.minutes });
      expect(playStats('i1'), s.name).toEqual({ launches: 1, minutes: s.minutes });
    }
  });

  it('ignores a session that was never started, also when it ends twice', () => {
    endPlaySession('i1', T0);
    expect(localStorage.getItem('morva-playstats')).toBeNull();

    recordLaunch('i1', T0);
    endPlaySession('i1', T0 + 120_000);
    const setItem = vi.spyOn(Storage.prototype, 'setItem');
    endPlaySession('i1', T0 + 600_000);
    expect(setItem).not.toHaveBeenCalled();
    expect(playStats('i1')).toEqual({ launches: 1, minutes: 2 });
  });

  it('formats play time', () => {
    const rows: Array<[number, string]> = [
      [0, '—'],
      [0.5, '—'],
      [1, '1 min'],
      [59.4, '59 min'],
      [59.6, '60 min'],
      [90, '1.5 h'],
      [599, '10.0 h'],
      [600, '10 h'],
      [720, '12 h'],
    ];
    for (const [minutes, text] of rows) expect(formatPlayTime(minutes), String(minutes)).toBe(text);
  });
});

describe('favourites and icons', () => {
  it('toggles favourites and moves a re-marked one to the end', () => {
    expect(toggleFavorite('a')).toBe(true);
    expect(toggleFavorite('b')).toBe(true);
    expect(toggleFavorite('c')).toBe(true);
    expect(toggleFavorite('a')).toBe(false);
    expect(isFavorite('a')).toBe(false);
    expect(toggleFavorite('a')).toBe(true);
    expect(stored('morva-favorites')).toEqual(['b', 'c', 'a']);
  });

  it('sets and removes an instance icon', () => {
    setInstanceEmoji('a', '🔥');
    setInstanceEmoji('b', '🌲');
    expect([instanceEmoji('a'), instanceEmoji('b')]).toEqual(['🔥', '🌲']);
    setInstanceEmoji('a', '');
    setInstanceEmoji('b');
    expect(stored('morva-emojis')).toEqual({});
  });
});

describe('player history', () => {
  afterEach(() => vi.useRealTimers());

  it('samples at most every two minutes and keeps the newest 96', () => {
    expect(recordPlayerCount(3, T0)).toEqual([{ t: T0, n: 3 }]);
    expect(recordPlayerCount(9, T0 + 120_000)).toEqual([{ t: T0, n: 3 }]);
    expect(recordPlayerCount(5, T0 + 120_001)).toEqual([
      { t: T0, n: 3 },
      { t: T0 + 120_001, n: 5 },
    ]);

    localStorage.clear();
    for (let i = 0; i < 100; i += 1) recordPlayerCount(i, T0 + i * 130_000);
    const samples = stored('morva-player-history');
    expect(samples.length).toBe(96);
    expect([samples[0].n, samples[95].n]).toEqual([4, 99]);
  });
});
