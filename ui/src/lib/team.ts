// The team page's rank groups from the rank list's players.
import { rankStyle, type RankStyle } from './ranks';

export interface TeamPlayer {
  uuid: string;
  username: string;
  rank: string;
}

export interface TeamGroup {
  key: string;
  style: RankStyle;
  players: TeamPlayer[];
}

/** The usable entries of the rank list's `players`. */
export function readTeamPlayers(body: unknown): TeamPlayer[] {
  const players = (body as { players?: unknown } | null)?.players;
  if (!Array.isArray(players)) return [];
  return players.filter(
    (p): p is TeamPlayer =>
      typeof p === 'object' &&
      p !== null &&
      typeof p.uuid === 'string' &&
      typeof p.username === 'string' &&
      typeof p.rank === 'string',
  );
}

/** Groups by rank ("admin" counts as "owner"), names sorted, groups by priority (stable). */
export function groupTeam(players: readonly TeamPlayer[]): TeamGroup[] {
  const groups = new Map<string, TeamPlayer[]>();
  for (const p of players) {
    const key = p.rank === 'admin' ? 'owner' : p.rank;
    const list = groups.get(key);
    if (list) list.push(p);
    else groups.set(key, [p]);
  }
  const out = [...groups].map(([key, list]) => ({
    key,
    style: rankStyle(key),
    players: [...list].sort((a, b) => a.username.localeCompare(b.username)),
  }));
  return out.sort((a, b) => b.style.priority - a.style.priority);
}
