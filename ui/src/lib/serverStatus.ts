// The community server's live status from the public status service, and the player chart.
import type { PlayerSample } from './playerHistory';
import { communityServerAddress, makerUrl } from './config';

export const STATUS_SERVICE = 'https://api.mcstatus.io';

/**
 * A test override from the page address: `?e2e&<name>=<address>` is honoured for a plain-HTTP
 * loopback address only (the window tests serve their fixtures there); otherwise null.
 */
export function loopbackOverride(search: string, name: string): string | null {
  const params = new URLSearchParams(search);
  const wanted = params.has('e2e') ? params.get(name) : null;
  if (!wanted) return null;
  try {
    const url = new URL(wanted);
    if (url.protocol === 'http:' && url.hostname === '127.0.0.1') return `${url.origin}${url.pathname.replace(/\/+$/, '')}`;
  } catch {
    // not an address
  }
  return null;
}

const pageSearch = typeof window !== 'undefined' ? window.location.search : '';
const statusBase = loopbackOverride(pageSearch, 'status') ?? STATUS_SERVICE;
/** Where the team page reads the rank list. */
export const ranksUrl = loopbackOverride(pageSearch, 'ranks') ?? makerUrl('ranks.json');
export const PROFILE_SITE = 'https://namemc.com';
export const STATUS_POLL_MS = 30_000;

export interface StatusPlayer {
  uuid: string;
  name_clean: string;
}

export interface ServerStatus {
  online: boolean;
  host?: string;
  port?: number;
  icon?: string | null;
  motd?: { clean?: string | string[] } | null;
  version?: { name_clean?: string } | null;
  players?: { online?: number; max?: number; list?: StatusPlayer[] } | null;
}

export function statusUrl(address: string = communityServerAddress): string {
  return `${statusBase}/v2/status/java/${encodeURIComponent(address)}?query=false`;
}

/** Link to a player's profile page; the id is encoded so it stays one path segment. */
export function profileUrl(uuid: string): string {
  return `${PROFILE_SITE}/profile/${encodeURIComponent(uuid)}`;
}

/** One request, no cache. Rejects with the status text or the network failure's text. */
export async function fetchServerStatus(signal?: AbortSignal): Promise<ServerStatus> {
  let res: Response;
  try {
    res = await fetch(statusUrl(), { cache: 'no-store', signal });
  } catch (err) {
    throw new Error(err instanceof Error ? err.message : String(err));
  }
  if (!res.ok) throw new Error(res.statusText || `HTTP ${res.status}`);
  const body: unknown = await res.json();
  if (typeof body !== 'object' || body === null) throw new Error('Ungültige Antwort');
  return body as ServerStatus;
}

/** Only images the status service can reasonably send: inline data or https. */
export function safeIcon(icon: unknown): string | null {
  if (typeof icon !== 'string') return null;
  return /^data:image\//i.test(icon) || /^https:\/\//i.test(icon) ? icon : null;
}

/** The MOTD as lines of plain text. */
export function motdLines(status: ServerStatus | null): string[] {
  const clean = status?.motd?.clean;
  if (Array.isArray(clean)) return clean.map(String);
  if (typeof clean === 'string') return [clean];
  return [];
}

export function playerList(status: ServerStatus | null): StatusPlayer[] {
  const list = status?.players?.list;
  return Array.isArray(list) ? list : [];
}

/** Line and area paths of the player chart, in a 600 × 80 box. */
export function sparklinePaths(samples: readonly PlayerSample[]): { line: string; area: string; max: number } {
  const max = Math.max(1, ...samples.map((s) => s.n));
  const step = 588 / Math.max(1, samples.length - 1);
  let line = '';
  let lastX = 6;
  samples.forEach((s, i) => {
    const x = 6 + i * step;
    const y = 74 - (s.n / max) * 68;
    line += `${i === 0 ? 'M' : ' L'}${x.toFixed(1)},${y.toFixed(1)}`;
    lastX = x;
  });
  const area = `${line} L${lastX.toFixed(1)},74 L6,74 Z`;
  return { line, area, max };
}
