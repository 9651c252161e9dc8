// Colour themes and accent colours, applied as custom properties on the root element.
import { STORAGE_KEYS, readText, writeText } from './storage';

export interface Theme {
  id: string;
  name: string;
  emoji: string;
  /** background and accent of the settings preview */
  preview: [string, string];
  /** custom property → value; empty for the sheet's own theme */
  vars: Record<string, string>;
}

/** The 21 variables a theme sets, in the order of their values below. */
const THEME_VARS = [
  '--bg',
  '--bg-2',
  '--bg-3',
  '--bg-4',
  '--bg-glass',
  '--surface',
  '--surface-soft',
  '--surface-hover',
  '--surface-active',
  '--input-bg',
  '--border',
  '--border-soft',
  '--border-strong',
  '--text',
  '--text-dim',
  '--text-faint',
  '--glow-1',
  '--glow-2',
  '--glow-3',
  '--sidebar-top',
  '--sidebar-bottom',
] as const;

function themeVars(values: readonly string[]): Record<string, string> {
  return Object.fromEntries(THEME_VARS.map((name, i) => [name, values[i]]));
}

export const THEMES: readonly Theme[] = [
  { id: 'morva', name: 'Morva Lila', emoji: '💜', preview: ['#0c0820', '#a78bfa'], vars: {} },
  {
    id: 'ozean',
    name: 'Ozean',
    emoji: '🌊',
    preview: ['#061222', '#38bdf8'],
    vars: themeVars([
      '#061222', '#0a1c33', '#102844', '#163455',
      'rgba(10, 28, 51, 0.72)', 'rgba(14, 34, 60, 0.55)', 'rgba(10, 28, 51, 0.42)',
      'rgba(20, 46, 80, 0.7)', 'rgba(26, 58, 100, 0.65)', 'rgba(8, 22, 40, 0.6)',
      '#1c3a5e', '#142c4d', '#2a5380',
      '#e6f1ff', '#8fa9c9', '#50698a',
      'rgba(56, 189, 248, 0.16)', 'rgba(34, 211, 238, 0.12)', 'rgba(14, 116, 144, 0.10)',
      'rgba(10, 28, 51, 0.7)', 'rgba(5, 14, 26, 0.5)',
    ]),
  },
  {
    id: 'wald',
    name: 'Wald',
    emoji: '🌲',
    preview: ['#081408', '#2fd17b'],
    vars: themeVars([
      '#081408', '#0e1f0e', '#142b14', '#1b3a1b',
      'rgba(14, 31, 14, 0.72)', 'rgba(18, 40, 18, 0.55)', 'rgba(14, 31, 14, 0.42)',
      'rgba(26, 56, 26, 0.7)', 'rgba(34, 70, 34, 0.65)', 'rgba(10, 24, 10, 0.6)',
      '#1e3d1e', '#163016', '#2f5c2f',
      '#eaf6e8', '#93b894', '#577550',
      'rgba(47, 209, 123, 0.14)', 'rgba(134, 239, 172, 0.10)', 'rgba(21, 128, 61, 0.10)',
      'rgba(14, 31, 14, 0.7)', 'rgba(7, 16, 7, 0.5)',
    ]),
  },
  {
    id: 'sunset',
    name: 'Sunset',
    emoji: '🌇',
    preview: ['#1a0b14', '#f5a93b'],
    vars: themeVars([
      '#1a0b14', '#2a1220', '#3a182a', '#4a1f35',
      'rgba(42, 18, 32, 0.72)', 'rgba(52, 22, 40, 0.55)', 'rgba(42, 18, 32, 0.42)',
      'rgba(66, 30, 50, 0.7)', 'rgba(80, 38, 62, 0.65)', 'rgba(32, 14, 24, 0.6)',
      '#4a2238', '#38182a', '#6e3450',
      '#ffeef2', '#c79aa8', '#7a5560',
      'rgba(245, 169, 59, 0.14)', 'rgba(255, 93, 143, 0.12)', 'rgba(190, 24, 93, 0.10)',
      'rgba(42, 18, 32, 0.7)', 'rgba(21, 9, 16, 0.5)',
    ]),
  },
  {
    id: 'mitternacht',
    name: 'Mitternacht',
    emoji: '🌙',
    preview: ['#08080c', '#94a3b8'],
    vars: themeVars([
      '#08080c', '#101016', '#17171f', '#20202b',
      'rgba(16, 16, 22, 0.72)', 'rgba(22, 22, 30, 0.55)', 'rgba(16, 16, 22, 0.42)',
      'rgba(32, 32, 43, 0.7)', 'rgba(40, 40, 54, 0.65)', 'rgba(12, 12, 17, 0.6)',
      '#26262f', '#1c1c26', '#3a3a4a',
      '#ececf2', '#9a9aa8', '#5c5c6a',
      'rgba(148, 163, 184, 0.10)', 'rgba(100, 116, 139, 0.08)', 'rgba(51, 65, 85, 0.10)',
      'rgba(16, 16, 22, 0.7)', 'rgba(8, 8, 11, 0.5)',
    ]),
  },
];

export interface Accent {
  id: string;
  name: string;
  color: string;
}

export const ACCENTS: readonly Accent[] = [
  { id: 'lavender', name: 'Lila', color: '#a78bfa' },
  { id: 'pink', name: 'Pink', color: '#ff5d8f' },
  { id: 'blue', name: 'Blau', color: '#38bdf8' },
  { id: 'green', name: 'Grün', color: '#2fd17b' },
  { id: 'orange', name: 'Orange', color: '#f5a93b' },
  { id: 'red', name: 'Rot', color: '#ef4360' },
];

export type AccentVars = Record<
  '--accent' | '--accent-2' | '--accent-hi' | '--accent-dim' | '--accent-glow',
  string
>;

function hexChannels(color: string): [number, number, number] {
  const m = /^#([0-9a-f]{2})([0-9a-f]{2})([0-9a-f]{2})$/i.exec(color);
  if (!m) throw new Error(`not a #rrggbb colour: ${color}`);
  return [parseInt(m[1], 16), parseInt(m[2], 16), parseInt(m[3], 16)];
}

function towardWhite(rgb: [number, number, number], share: number): string {
  return (
    '#' +
    rgb
      .map((c) => Math.floor(c + (255 - c) * share + 0.5).toString(16).padStart(2, '0'))
      .join('')
  );
}

/** The five accent variables of a "#rrggbb" colour. */
export function accentVars(color: string): AccentVars {
  const rgb = hexChannels(color);
  const rgba = (alpha: number) => `rgba(${rgb[0]}, ${rgb[1]}, ${rgb[2]}, ${alpha})`;
  return {
    '--accent': color,
    '--accent-2': towardWhite(rgb, 0.25),
    '--accent-hi': towardWhite(rgb, 0.5),
    '--accent-dim': rgba(0.16),
    '--accent-glow': rgba(0.45),
  };
}

function rootStyle(): CSSStyleDeclaration {
  return document.documentElement.style;
}

/** Applies and stores a theme; an unknown id falls back to the first theme. */
export function applyTheme(id: string): Theme {
  const theme = THEMES.find((t) => t.id === id) ?? THEMES[0];
  const style = rootStyle();
  for (const t of THEMES) for (const name of Object.keys(t.vars)) style.removeProperty(name);
  for (const [name, value] of Object.entries(theme.vars)) style.setProperty(name, value);
  writeText(STORAGE_KEYS.theme, theme.id);
  return theme;
}

export function currentThemeId(): string {
  return readText(STORAGE_KEYS.theme) ?? THEMES[0].id;
}

/** Re-applies a stored theme other than the default one. */
export function restoreTheme(): void {
  const stored = readText(STORAGE_KEYS.theme);
  if (stored !== null && stored !== THEMES[0].id) applyTheme(stored);
}

/** Applies and stores an accent; an unknown id falls back to the first accent. */
export function applyAccent(id: string): Accent {
  const accent = ACCENTS.find((a) => a.id === id) ?? ACCENTS[0];
  const style = rootStyle();
  for (const [name, value] of Object.entries(accentVars(accent.color))) {
    style.setProperty(name, value);
  }
  writeText(STORAGE_KEYS.accent, accent.id);
  return accent;
}

export function currentAccentId(): string {
  return readText(STORAGE_KEYS.accent) ?? ACCENTS[0].id;
}

/** Re-applies a stored accent other than the default, so the sheet's own values hold otherwise. */
export function restoreAccent(): void {
  const stored = readText(STORAGE_KEYS.accent);
  if (stored !== null && stored !== ACCENTS[0].id) applyAccent(stored);
}
