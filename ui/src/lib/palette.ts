// Entries of the command palette and how a query picks them.
import type { Instance } from '../bridge';
import { ACCENTS, THEMES } from './appearance';
import { loaderLabel } from './loaders';
import { PAGE_IDS, type PageId } from './pages';

export interface PaletteEntry {
  id: string;
  label: string;
  hint?: string;
  run: () => void;
}

export const PALETTE_MAX_ROWS = 12;

const PAGE_LABELS: Record<PageId, string> = {
  home: '🏠 Gehe zu: Home',
  library: '📦 Gehe zu: Modpacks',
  discover: '🧭 Gehe zu: Entdecken',
  server: '🌐 Gehe zu: Server',
  accounts: '👤 Gehe zu: Accounts',
  team: '👥 Gehe zu: Team',
  skin: '🧍 Gehe zu: Skin',
  stats: '📊 Gehe zu: Statistik',
  tuning: '🔧 Gehe zu: Tuning',
  settings: '⚙️ Gehe zu: Einstellungen',
};

export interface PaletteActions {
  navigate: (page: PageId) => void;
  launch: (instance: Instance) => void;
  openInstance: (instanceId: string) => void;
  applyTheme: (themeId: string) => void;
  applyAccent: (accentId: string) => void;
}

export function paletteEntries(instances: readonly Instance[], act: PaletteActions): PaletteEntry[] {
  const entries: PaletteEntry[] = PAGE_IDS.map((page) => ({
    id: `page-${page}`,
    label: PAGE_LABELS[page],
    run: () => act.navigate(page),
  }));
  for (const inst of instances) {
    entries.push({
      id: `launch-${inst.id}`,
      label: `▶ Starte: ${inst.name}`,
      hint: `${loaderLabel(inst.loader)} · ${inst.version_id}`,
      run: () => act.launch(inst),
    });
    entries.push({
      id: `open-${inst.id}`,
      label: `📂 Öffne: ${inst.name}`,
      hint: 'in der Bibliothek',
      run: () => act.openInstance(inst.id),
    });
  }
  for (const theme of THEMES) {
    entries.push({
      id: `theme-${theme.id}`,
      label: `🖼️ Theme: ${theme.emoji} ${theme.name}`,
      run: () => act.applyTheme(theme.id),
    });
  }
  for (const accent of ACCENTS) {
    entries.push({
      id: `accent-${accent.id}`,
      label: `🎨 Farbe: ${accent.name}`,
      run: () => act.applyAccent(accent.id),
    });
  }
  return entries;
}

/** The rows shown for a query: at most 12, in entry order. */
export function matchPalette(entries: readonly PaletteEntry[], query: string): PaletteEntry[] {
  const q = query.trim().toLowerCase();
  const hits = q === '' ? entries : entries.filter((e) => `${e.label} ${e.hint ?? ''}`.toLowerCase().includes(q));
  return hits.slice(0, PALETTE_MAX_ROWS);
}
