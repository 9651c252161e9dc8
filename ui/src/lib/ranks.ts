// Community ranks: the rank table, and reading the rank list from the download server.

export interface RankStyle {
  label: string;
  color: string;
  gradient: string;
  textGlow: string;
  priority: number;
}

function style(label: string, color: string, to: string, glow: string, priority: number): RankStyle {
  return { label, color, gradient: `linear-gradient(135deg, ${color}, ${to})`, textGlow: glow, priority };
}

const OWNER = style('Owner', '#ff5d8f', '#ff7aa3', 'rgba(255, 93, 143, 0.5)', 100);

const RANKS: Record<string, RankStyle> = {
  owner: OWNER,
  admin: OWNER,
  mod: style('Mod', '#f5a93b', '#f6c75c', 'rgba(245, 169, 59, 0.5)', 80),
  suporter: style('Supporter', '#06b6d4', '#22d3ee', 'rgba(6, 182, 212, 0.5)', 70),
  media: style('Media', '#a78bfa', '#c4b5fd', 'rgba(167, 139, 250, 0.5)', 65),
  mitarbeiter: style('Mitarbeiter', '#2fd17b', '#5be39e', 'rgba(47, 209, 123, 0.5)', 60),
  kestrix: style('Kestrix', '#34d399', '#6ee7b7', 'rgba(52, 211, 153, 0.5)', 55),
  vip: style('VIP', '#fbbf24', '#fde047', 'rgba(251, 191, 36, 0.5)', 50),
  glimmer: style('Glimmer', '#ec4899', '#f472b6', 'rgba(236, 72, 153, 0.5)', 45),
  ironhowl: style('Ironhowl', '#dc2626', '#ef4444', 'rgba(220, 38, 38, 0.5)', 40),
  guest: style('Guest', '#6b7280', '#9ca3af', 'rgba(107, 114, 128, 0.3)', 10),
};

export const FALLBACK_RANK_COLOR = '#8a90a4';
export const FALLBACK_RANK_GLOW = 'rgba(138, 144, 164, 0.3)';

/** The style of a rank key; an unknown key keeps its own text as label. */
export function rankStyle(key: string): RankStyle {
  if (Object.prototype.hasOwnProperty.call(RANKS, key)) return RANKS[key];
  return {
    label: key,
    color: FALLBACK_RANK_COLOR,
    gradient: 'linear-gradient(135deg, #565d72, #8a90a4)',
    textGlow: FALLBACK_RANK_GLOW,
    priority: 0,
  };
}

/** Account id → rank key, from a parsed `ranks.json`; null when it carries no `ranks` object. */
export function readRankMap(body: unknown): Map<string, string> | null {
  if (typeof body !== 'object' || body === null) return null;
  const ranks = (body as { ranks?: unknown }).ranks;
  if (typeof ranks !== 'object' || ranks === null || Array.isArray(ranks)) return null;
  const map = new Map<string, string>();
  for (const [id, key] of Object.entries(ranks)) if (typeof key === 'string') map.set(id, key);
  return map;
}

/** The rank key of an account ("admin" reads as "owner"), or null without an entry. */
export function rankOf(map: ReadonlyMap<string, string>, uuid: string): string | null {
  const key = map.get(uuid.toLowerCase());
  if (key === undefined) return null;
  return key === 'admin' ? 'owner' : key;
}
