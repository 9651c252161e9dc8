import { beforeEach, describe, expect, it } from 'vitest';
import {
  ACCENTS,
  THEMES,
  accentVars,
  applyAccent,
  applyTheme,
  currentAccentId,
  currentThemeId,
  restoreAccent,
  restoreTheme,
} from '../../src/lib/appearance';

const root = () => document.documentElement.style;
const inline = (name: string) => root().getPropertyValue(name);

beforeEach(() => {
  localStorage.clear();
  document.documentElement.removeAttribute('style');
});

describe('accent derivation', () => {
  // the six accents with their derived values: 25 % and 50 % toward white, rounded half up
  const rows = [
    { id: 'lavender', color: '#a78bfa', two: '#bda8fb', hi: '#d3c5fd', rgb: '167, 139, 250' },
    { id: 'pink', color: '#ff5d8f', two: '#ff86ab', hi: '#ffaec7', rgb: '255, 93, 143' },
    { id: 'blue', color: '#38bdf8', two: '#6acefa', hi: '#9cdefc', rgb: '56, 189, 248' },
    { id: 'green', color: '#2fd17b', two: '#63dd9c', hi: '#97e8bd', rgb: '47, 209, 123' },
    { id: 'orange', color: '#f5a93b', two: '#f8bf6c', hi: '#fad49d', rgb: '245, 169, 59' },
    { id: 'red', color: '#ef4360', two: '#f37288', hi: '#f7a1b0', rgb: '239, 67, 96' },
  ];

  it('derives the five variables of every accent', () => {
    expect(ACCENTS.map((a) => a.id)).toEqual(rows.map((r) => r.id));
    for (const row of rows) {
      const accent = ACCENTS.find((a) => a.id === row.id)!;
      expect(accent.color, row.id).toBe(row.color);
      expect(accentVars(accent.color), row.id).toEqual({
        '--accent': row.color,
        '--accent-2': row.two,
        '--accent-hi': row.hi,
        '--accent-dim': `rgba(${row.rgb}, 0.16)`,
        '--accent-glow': `rgba(${row.rgb}, 0.45)`,
      });
    }
  });

  it('sets the values inline and stores the id; an unknown id falls back to lavender', () => {
    applyAccent('pink');
    expect([inline('--accent-2'), inline('--accent-hi')]).toEqual(['#ff86ab', '#ffaec7']);
    expect(localStorage.getItem('morva-accent')).toBe('pink');

    expect(applyAccent('türkis').id).toBe('lavender');
    expect(inline('--accent')).toBe('#a78bfa');
    expect(localStorage.getItem('morva-accent')).toBe('lavender');
    expect(currentAccentId()).toBe('lavender');
  });
});

describe('themes', () => {
  it('sets all 21 variables for every theme but the default', () => {
    expect(THEMES.map((t) => t.id)).toEqual(['morva', 'ozean', 'wald', 'sunset', 'mitternacht']);
    for (const theme of THEMES) {
      expect(Object.keys(theme.vars).length, theme.id).toBe(theme.id === 'morva' ? 0 : 21);
      expect(Object.values(theme.vars).every((v) => v !== undefined && v !== ''), theme.id).toBe(true);
    }
  });

  it('leaves nothing of the previous theme on the root', () => {
    applyTheme('ozean');
    applyTheme('wald');
    expect(inline('--bg')).toBe('#081408');
    expect(inline('--sidebar-bottom')).toBe('rgba(7, 16, 7, 0.5)');
    const wald = THEMES.find((t) => t.id === 'wald')!.vars;
    const set = Array.from({ length: root().length }, (_, i) => root()[i]);
    expect(Object.fromEntries(set.map((name) => [name, inline(name)]))).toEqual(wald);

    applyAccent('green');
    applyTheme('morva');
    expect(Array.from({ length: root().length }, (_, i) => root()[i]).sort()).toEqual(
      ['--accent', '--accent-2', '--accent-dim', '--accent-glow', '--accent-hi'],
    );
    expect(localStorage.getItem('morva-theme')).toBe('morva');
  });

  it('applies the default for an unknown id and stores its id, not the requested one', () => {
    applyTheme('sunset');
    expect(applyTheme('rosa').id).toBe('morva');
    expect(inline('--bg')).toBe('');
    expect(currentThemeId()).toBe('morva');
  });
});

describe('restoring at start-up', () => {
  const cases = [
    { name: 'nothing stored', theme: null, accent: null, bg: '', accentVar: '', stored: [null, null] },
    { name: 'stored choices', theme: 'sunset', accent: 'blue', bg: '#1a0b14', accentVar: '#38bdf8', stored: ['sunset', 'blue'] },
    { name: 'defaults are not re-applied', theme: 'morva', accent: 'lavender', bg: '', accentVar: '', stored: ['morva', 'lavender'] },
    { name: 'unknown ids become the defaults', theme: 'nebel', accent: 'gold', bg: '', accentVar: '#a78bfa', stored: ['morva', 'lavender'] },
  ];

  it('re-applies what was stored', () => {
    for (const c of cases) {
      localStorage.clear();
      document.documentElement.removeAttribute('style');
      if (c.theme !== null) localStorage.setItem('morva-theme', c.theme);
      if (c.accent !== null) localStorage.setItem('morva-accent', c.accent);
      restoreTheme();
      restoreAccent();
      expect([inline('--bg'), inline('--accent')], c.name).toEqual([c.bg, c.accentVar]);
      expect([localStorage.getItem('morva-theme'), localStorage.getItem('morva-accent')], c.name).toEqual(c.stored);
    }
  });
});
