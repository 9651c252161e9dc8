// Home page rules: greeting, tip of the day, card colours, recently played and the play target.
import type { Instance } from '../bridge/types';
import { communityServerAddress } from './config';
import { byLastPlayed } from './timeText';

export const TIPS: readonly string[] = [
  'Drück F4 im Spiel, um dein HUD vom Morva Client zu verschieben.',
  'Halte C gedrückt, um zu zoomen — wie mit einem Fernrohr!',
  'Mit Rechtsshift öffnest du die Morva-Client-Einstellungen im Spiel.',
  `Der 🚀 Spielen-Knopf bringt dich mit einem Klick direkt auf ${communityServerAddress}.`,
  'In den Einstellungen kannst du die Farbe vom Launcher ändern. 🎨',
  'Drück die Tasten 1 bis 0, um schnell die Seiten zu wechseln!',
  'Auf der Statistik-Seite siehst du, wie viele Mods du installiert hast. 📊',
  'Probier mal das Ozean-Theme in den Einstellungen aus! 🌊',
  'Auf der Skin-Seite kannst du deinen Charakter in 3D drehen!',
  'Mehr RAM ist nicht immer besser — „Normal“ reicht meistens völlig.',
  'Im Entdecken-Tab findest du tausende Mods von Modrinth.',
  'FPS zu niedrig? Der FPS-Boost installiert dir die besten Performance-Mods.',
  'F3 + H im Spiel zeigt dir die Haltbarkeit von Werkzeugen an.',
  'Ein Schild in der zweiten Hand blockt Creeper-Explosionen ab!',
  'Katzen vertreiben Creeper — nimm eine mit auf deine Base. 🐱',
  'Bibliothek → Modpack anklicken → da kannst du Mods an- und ausschalten.',
  'Honig-Blöcke bremsen deinen Fall — praktisch für hohe Türme.',
  'Mit einem Boot kannst du Tiere einfangen und transportieren. ⛵',
];

const DAY_MS = 86_400_000;

/** Greeting text and emoji for a local hour (0–23). */
export function greeting(hour: number): { text: string; emoji: string } {
  if (hour < 5) return { text: 'Noch wach', emoji: '🌙' };
  if (hour < 11) return { text: 'Guten Morgen', emoji: '☀️' };
  if (hour < 18) return { text: 'Hey', emoji: '👋' };
  if (hour < 22) return { text: 'Guten Abend', emoji: '🌆' };
  return { text: 'Gute Nacht', emoji: '🌙' };
}

/** Index of the tip of the day: whole days since local midnight of 31 December, so 1 January is day 1. */
export function tipIndex(now: Date): number {
  const start = new Date(now.getFullYear() - 1, 11, 31).getTime();
  const days = Math.floor((now.getTime() - start) / DAY_MS);
  return ((days % TIPS.length) + TIPS.length) % TIPS.length;
}

export const CARD_COLORS = ['#ff5d8f', '#06b6d4', '#a78bfa', '#2fd17b', '#f5a93b', '#ef4360'] as const;

/** Java-style string hash over UTF-16 code units, wrapped to a signed 32-bit integer. */
export function idHash(id: string): number {
  let h = 0;
  for (let i = 0; i < id.length; i += 1) h = (Math.imul(h, 31) + id.charCodeAt(i)) | 0;
  return h;
}

export function cardColor(id: string): string {
  // |−2^31| is 2^31, which Math.abs gives as a plain number
  return CARD_COLORS[Math.abs(idHash(id)) % CARD_COLORS.length];
}

export const RECENT_MAX = 4;

export function recentlyPlayed(instances: readonly Instance[]): Instance[] {
  return byLastPlayed(instances).slice(0, RECENT_MAX);
}

/** The newest played instance, else the first of the list. */
export function playTarget(instances: readonly Instance[]): Instance | null {
  return recentlyPlayed(instances)[0] ?? instances[0] ?? null;
}

/** Catalogue answer of one modpack: the first version is the newest. */
export interface NewsVersion {
  id: string;
  version_number: string;
}

export interface NewsEntry {
  instance: Instance;
  latest_version: string;
}

/**
 * Asks for every modpack's versions at once; an entry for each whose newest version differs
 * from the installed one, in list order. A failed lookup makes no entry.
 */
export async function modpackNews(
  instances: readonly Instance[],
  versionsOf: (projectId: string) => Promise<readonly NewsVersion[]>,
): Promise<NewsEntry[]> {
  const found = await Promise.all(
    instances.map(async (instance): Promise<NewsEntry | null> => {
      const pack = instance.modpack;
      if (!pack) return null;
      try {
        const versions = await versionsOf(pack.project_id);
        const first = Array.isArray(versions) ? versions[0] : undefined;
        if (!first || first.id === pack.version_id) return null;
        return { instance, latest_version: String(first.version_number) };
      } catch {
        return null;
      }
    }),
  );
  return found.filter((e): e is NewsEntry => e !== null);
}
