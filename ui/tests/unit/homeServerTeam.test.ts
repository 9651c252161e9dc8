import { describe, expect, it } from 'vitest';
import { cardColor, greeting, modpackNews, playTarget, recentlyPlayed, TIPS, tipIndex } from '../../src/lib/home';
import { loopbackOverride, motdLines, profileUrl, safeIcon, sparklinePaths, statusUrl } from '../../src/lib/serverStatus';
import { groupTeam, readTeamPlayers } from '../../src/lib/team';
import { relativeTime } from '../../src/lib/timeText';
import { inst } from './fixtures';

describe('home', () => {
  it('greets by the local hour', () => {
    const at = [0, 4, 5, 10, 11, 17, 18, 21, 22, 23].map((h) => greeting(h).text);
    expect(at).toEqual([
      'Noch wach', 'Noch wach', 'Guten Morgen', 'Guten Morgen', 'Hey', 'Hey', 'Guten Abend', 'Guten Abend', 'Gute Nacht', 'Gute Nacht',
    ]);
  });

  it('picks the tip of the day from 1 January as day 1', () => {
    expect(TIPS).toHaveLength(18);
    expect(tipIndex(new Date(2026, 0, 1, 0, 0))).toBe(1);
    expect(tipIndex(new Date(2026, 0, 1, 23, 59))).toBe(1);
    expect(tipIndex(new Date(2026, 0, 17, 12))).toBe(17);
    expect(tipIndex(new Date(2026, 0, 18, 12))).toBe(0);
    expect(tipIndex(new Date(2024, 11, 31, 12))).toBe(366 % 18); // leap year
  });

  it('colours a card by a wrapping 31-hash of the id', () => {
    // "a": 97 → entry 1; a long id overflows 32 bits and still lands on a stable entry
    expect(cardColor('a')).toBe('#06b6d4');
    expect(cardColor('')).toBe('#ff5d8f');
    const long = 'f3b0c1de-9a77-4e21-b1c4-2f6d8e9a0b11';
    let h = 0;
    for (const c of long) h = (Math.imul(h, 31) + c.charCodeAt(0)) | 0;
    expect(cardColor(long)).toBe(['#ff5d8f', '#06b6d4', '#a78bfa', '#2fd17b', '#f5a93b', '#ef4360'][Math.abs(h) % 6]);
    expect(cardColor(long)).toBe(cardColor(long.slice(0)));
  });

  it('lists at most four recently played, newest first, and falls back to the first instance', () => {
    const list = ['a', 'b', 'c', 'd', 'e', 'f'].map((id, i) =>
      inst(id, { last_played: id === 'f' ? null : `2026-06-0${i + 1}T10:00:00Z` }),
    );
    expect(recentlyPlayed(list).map((i) => i.id)).toEqual(['e', 'd', 'c', 'b']);
    expect(playTarget(list)?.id).toBe('e');
    expect(playTarget([inst('x'), inst('y')])?.id).toBe('x');
    expect(playTarget([])).toBeNull();
  });

  it('makes news only for modpacks whose newest version differs, in list order', async () => {
    const pack = (project: string, version: string) => ({
      project_id: project, version_id: version, version_number: '1.0', name: project, icon_url: null,
    });
    const list = [
      inst('same', { modpack: pack('p-same', 'v1') }),
      inst('plain'),
      inst('slow', { modpack: pack('p-slow', 'old') }),
      inst('fails', { modpack: pack('p-fails', 'old') }),
      inst('fast', { modpack: pack('p-fast', 'old') }),
      inst('empty', { modpack: pack('p-empty', 'old') }),
    ];
    const asked: string[] = [];
    const news = await modpackNews(list, async (project) => {
      asked.push(project);
      if (project === 'p-fails') throw new Error('503');
      if (project === 'p-slow') await new Promise((r) => setTimeout(r, 20));
      if (project === 'p-empty') return [];
      return [{ id: project === 'p-same' ? 'v1' : 'v2', version_number: `${project}-2.0` }];
    });
    expect(asked).toEqual(['p-same', 'p-slow', 'p-fails', 'p-fast', 'p-empty']);
    expect(news.map((n) => [n.instance.id, n.latest_version])).toEqual([
      ['slow', 'p-slow-2.0'],
      ['fast', 'p-fast-2.0'],
    ]);
  });

  it('tells relative times in whole minutes, hours and days', () => {
    const now = Date.parse('2026-06-10T12:00:00Z');
    const ago = (min: number) => new Date(now - min * 60_000).toISOString();
    expect([0.5, 1, 59, 60, 1439, 1440, 20000].map((m) => relativeTime(ago(m), now))).toEqual([
      'gerade eben', 'vor 1 min', 'vor 59 min', 'vor 1 h', 'vor 23 h', 'vor 1 Tagen', 'vor 13 Tagen',
    ]);
  });
});

describe('server', () => {
  it('builds the status and profile addresses with encoded parts', () => {
    expect(statusUrl('play.morva.art')).toBe('https://api.mcstatus.io/v2/status/java/play.morva.art?query=false');
    expect(profileUrl('../../evil?x=1')).toBe('https://namemc.com/profile/..%2F..%2Fevil%3Fx%3D1');
  });

  it('takes a test address from the page address only with e2e and only on loopback', () => {
    const q = (s: string) => loopbackOverride(s, 'status');
    expect(q('?e2e&status=http%3A%2F%2F127.0.0.1%3A4321%2F')).toBe('http://127.0.0.1:4321');
    expect(q('?status=http%3A%2F%2F127.0.0.1%3A4321')).toBeNull();
    expect(q('?e2e&status=https%3A%2F%2Fevil.example')).toBeNull();
    expect(q('?e2e&status=http%3A%2F%2F127.0.0.1.evil.example')).toBeNull();
    expect(q('?e2e&status=nonsense')).toBeNull();
  });

  it('accepts only inline or https icons and reads the MOTD as lines', () => {
    expect(safeIcon('data:image/png;base64,AAA')).toBe('data:image/png;base64,AAA');
    expect(safeIcon('javascript:alert(1)')).toBeNull();
    expect(safeIcon('http://x/y.png')).toBeNull();
    expect(safeIcon(7)).toBeNull();
    expect(motdLines({ online: true, motd: { clean: ['Zeile 1', 'Zeile 2'] } })).toEqual(['Zeile 1', 'Zeile 2']);
    expect(motdLines({ online: true, motd: { clean: 'eins' } })).toEqual(['eins']);
    expect(motdLines({ online: false })).toEqual([]);
  });

  it('draws the sparkline in the 600 × 80 box', () => {
    const s = (ns: number[]) => ns.map((n, i) => ({ t: i, n }));
    expect(sparklinePaths(s([0, 2, 4]))).toEqual({
      line: 'M6.0,74.0 L300.0,40.0 L594.0,6.0',
      area: 'M6.0,74.0 L300.0,40.0 L594.0,6.0 L594.0,74 L6,74 Z',
      max: 4,
    });
    const flat = sparklinePaths(s([0, 0, 0, 0]));
    expect(flat.max).toBe(1);
    expect(flat.line).toBe('M6.0,74.0 L202.0,74.0 L398.0,74.0 L594.0,74.0');
  });
});

describe('team', () => {
  it('groups admin with owner, sorts names and orders groups by priority, stable', () => {
    const players = readTeamPlayers({
      players: [
        { uuid: '1', username: 'zed', rank: 'guest' },
        { uuid: '2', username: 'Bea', rank: 'owner' },
        { uuid: '3', username: 'neu', rank: 'nobody' },
        { uuid: '4', username: 'amy', rank: 'admin' },
        { uuid: '5', username: 'x', rank: 'other' },
        { uuid: 6, username: 'broken', rank: 'owner' },
        { uuid: '7', username: 'Max', rank: 'mod' },
      ],
    });
    const groups = groupTeam(players);
    expect(groups.map((g) => [g.style.label, g.players.map((p) => p.username)])).toEqual([
      ['Owner', ['amy', 'Bea']],
      ['Mod', ['Max']],
      ['Guest', ['zed']],
      ['nobody', ['neu']],
      ['other', ['x']],
    ]);
    expect(readTeamPlayers({})).toEqual([]);
  });
});
