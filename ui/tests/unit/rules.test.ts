import { describe, expect, it } from 'vitest';
import { creeperReducer, initialCreeperState, isNewRecord, type CreeperState } from '../../src/lib/creeper';
import { loaderLabel } from '../../src/lib/loaders';
import { rankOf, rankStyle, readRankMap } from '../../src/lib/ranks';
import { countBrandClick, shortcutFor, type BrandClicks } from '../../src/lib/shortcuts';

describe('ranks', () => {
  it('styles the rank keys, unknown ones with the fallback', () => {
    const rows: Array<[string, string, string, number]> = [
      ['owner', 'Owner', '#ff5d8f', 100],
      ['admin', 'Owner', '#ff5d8f', 100],
      ['suporter', 'Supporter', '#06b6d4', 70],
      ['guest', 'Guest', '#6b7280', 10],
      ['Legende', 'Legende', '#8a90a4', 0],
      ['toString', 'toString', '#8a90a4', 0],
    ];
    for (const [key, label, color, priority] of rows) {
      const style = rankStyle(key);
      expect([style.label, style.color, style.priority], key).toEqual([label, color, priority]);
    }
    expect(rankStyle('x').gradient).toBe('linear-gradient(135deg, #565d72, #8a90a4)');
    expect(rankStyle('vip').gradient).toBe('linear-gradient(135deg, #fbbf24, #fde047)');
  });

  it('reads the rank map and looks accounts up in lower case', () => {
    for (const body of [null, 'x', {}, { ranks: [] }, { ranks: 'owner' }, { players: [] }]) {
      expect(readRankMap(body), JSON.stringify(body)).toBeNull();
    }
    const map = readRankMap({ ranks: { 'ab-cd': 'admin', 'ef-01': 'vip', 'bad-1': 3 } })!;
    expect([...map.keys()]).toEqual(['ab-cd', 'ef-01']);
    expect(rankOf(map, 'AB-CD')).toBe('owner');
    expect(rankOf(map, 'ef-01')).toBe('vip');
    expect(rankOf(map, 'bad-1')).toBeNull();
    expect(rankOf(map, 'zz')).toBeNull();
  });
});

describe('loader labels', () => {
  it('labels the five loaders and shows anything else as it is', () => {
    const rows: Array<[string, string]> = [
      ['fabric', '🧵 Fabric'],
      ['quilt', '🪡 Quilt'],
      ['forge', '⚒️ Forge'],
      ['neoforge', '🦊 NeoForge'],
      ['vanilla', '🍦 Vanilla'],
      ['liteloader', 'liteloader'],
      ['constructor', 'constructor'],
    ];
    for (const [loader, label] of rows) expect(loaderLabel(loader), loader).toBe(label);
  });
});

describe('keyboard rules', () => {
  const input = (type: string) => Object.assign(document.createElement('input'), { type });
  const editable = document.createElement('div');
  editable.setAttribute('contenteditable', 'true');
  const insideEditable = document.createElement('span');
  editable.append(insideEditable);
  const body = document.body;

  const rows = [
    { name: '1 opens home', key: '1', target: body, expected: { kind: 'page', page: 'home' } },
    { name: '9 opens tuning', key: '9', target: body, expected: { kind: 'page', page: 'tuning' } },
    { name: '0 opens settings', key: '0', target: body, expected: { kind: 'page', page: 'settings' } },
    { name: 'Ctrl+K toggles the palette', key: 'k', ctrl: true, target: body, expected: { kind: 'palette' } },
    { name: 'Ctrl+Shift+K too', key: 'K', ctrl: true, target: body, expected: { kind: 'palette' } },
    { name: 'Cmd+K too', key: 'k', meta: true, target: body, expected: { kind: 'palette' } },
    { name: 'Ctrl+K while typing', key: 'k', ctrl: true, target: input('text'), expected: { kind: 'palette' } },
    { name: 'Alt+3 is ignored', key: '3', alt: true, target: body, expected: null },
    { name: 'Ctrl+2 is ignored', key: '2', ctrl: true, target: body, expected: null },
    { name: 'a letter is ignored', key: 'a', target: body, expected: null },
    { name: 'F1 is ignored', key: 'F1', target: body, expected: null },
    { name: '5 in a text field', key: '5', target: input('text'), expected: null },
    { name: '5 in a search field', key: '5', target: input('search'), expected: null },
    { name: '5 in a text area', key: '5', target: document.createElement('textarea'), expected: null },
    { name: '5 in a selection list', key: '5', target: document.createElement('select'), expected: null },
    { name: '5 in an editable element', key: '5', target: insideEditable, expected: null },
    { name: '5 on a check box', key: '5', target: input('checkbox'), expected: { kind: 'page', page: 'accounts' } },
    { name: '5 on a slider', key: '5', target: input('range'), expected: { kind: 'page', page: 'accounts' } },
  ];

  it('maps key presses to the palette, a page or nothing', () => {
    for (const r of rows) {
      const e = { key: r.key, ctrlKey: !!r.ctrl, metaKey: !!r.meta, altKey: !!r.alt, target: r.target };
      expect(shortcutFor(e), r.name).toEqual(r.expected);
    }
  });

  it('opens the mini-game on the seventh click, each within 1.5 s of the one before', () => {
    const clicks = (times: number[]) => {
      let state: BrandClicks = { count: 0, last: 0 };
      const eggs: number[] = [];
      for (const t of times) {
        const step = countBrandClick(state, t);
        state = step.state;
        if (step.egg) eggs.push(t);
      }
      return { eggs, count: state.count };
    };
    const quick = [1, 2, 3, 4, 5, 6, 7].map((i) => 10_000 + i * 1500);
    expect(clicks(quick)).toEqual({ eggs: [quick[6]], count: 0 });
    const late = [...quick.slice(0, 6), quick[5] + 1600];
    expect(clicks(late)).toEqual({ eggs: [], count: 1 });
    expect(clicks([...late, ...[1, 2, 3, 4, 5, 6].map((i) => late[6] + i * 100)]).eggs).toHaveLength(1);
  });
});

describe('mini-game', () => {
  const play = (state: CreeperState, ...actions: Parameters<typeof creeperReducer>[1][]) =>
    actions.reduce(creeperReducer, state);
  const ticks = (n: number) => Array.from({ length: n }, () => ({ type: 'tick' as const }));

  it('runs 30 ticks, places at most four creepers and drops them after 1.4 s', () => {
    let s = play(initialCreeperState(0), { type: 'start' });
    for (let i = 0; i < 6; i += 1) s = play(s, { type: 'spawn', now: 1000 + i * 100, rx: 0.5, ry: 0.5 });
    expect(s.creepers.map((c) => c.id)).toEqual([1, 2, 3, 4]);
    expect([s.creepers[0].x, s.creepers[0].y]).toEqual([47.5, 47]);
    s = play(s, { type: 'spawn', now: 2400, rx: 0, ry: 0 });
    expect(s.creepers.map((c) => c.id)).toEqual([2, 3, 4, 5]);
    s = play(s, { type: 'hit', id: 3 }, { type: 'hit', id: 3 }, { type: 'hit', id: 99 });
    expect([s.score, s.creepers.length]).toEqual([1, 3]);

    s = play(s, ...ticks(29));
    expect([s.running, s.secondsLeft]).toEqual([true, 1]);
    s = play(s, { type: 'tick' });
    expect([s.running, s.secondsLeft, s.creepers, s.best]).toEqual([false, 0, [], 1]);
    expect(play(s, { type: 'hit', id: 2 }).score).toBe(1);
  });

  it('shows the record line for a score that reaches the best score before the game', () => {
    const rows = [
      { name: 'beats the best', best: 3, hits: 4, record: true, best_after: 4 },
      { name: 'ties the best', best: 3, hits: 3, record: true, best_after: 3 },
      { name: 'below the best', best: 3, hits: 2, record: false, best_after: 3 },
      { name: 'zero', best: 0, hits: 0, record: false, best_after: 0 },
    ];
    for (const r of rows) {
      let s = play(initialCreeperState(r.best), { type: 'start' });
      for (let i = 0; i < r.hits; i += 1) {
        s = play(s, { type: 'spawn', now: i * 2000, rx: 0.1, ry: 0.1 });
        s = play(s, { type: 'hit', id: s.creepers[s.creepers.length - 1].id });
      }
      s = play(s, ...ticks(30));
      expect([isNewRecord(s), s.best], r.name).toEqual([r.record, r.best_after]);
    }
  });
});
