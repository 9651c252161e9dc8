// Read-only requests to the Modrinth catalogue (API v2), made by the page itself.
import { makerDownloadHost } from './config';

export type ProjectKind = 'mod' | 'modpack' | 'shader' | 'resourcepack';

/** The kinds the discover page searches, in the order of its tabs. */
export const PROJECT_KINDS: readonly { kind: ProjectKind; label: string; emoji: string }[] = [
  { kind: 'mod', label: 'Mods', emoji: '🧩' },
  { kind: 'modpack', label: 'Modpacks', emoji: '📦' },
  { kind: 'shader', label: 'Shaders', emoji: '✨' },
  { kind: 'resourcepack', label: 'Resource Packs', emoji: '🎨' },
];

export interface SearchHit {
  project_id: string;
  slug: string;
  title: string;
  description: string;
  icon_url?: string | null;
  downloads: number;
  follows: number;
  author: string;
}

export interface SearchResult {
  hits: SearchHit[];
}

export interface VersionFile {
  url: string;
  filename: string;
  primary: boolean;
  hashes: { sha1?: string };
}

export interface VersionDependency {
  version_id?: string | null;
  project_id?: string | null;
  dependency_type: string;
}

export interface CatalogueVersion {
  id: string;
  project_id: string;
  name: string;
  version_number: string;
  version_type: string;
  loaders: string[];
  game_versions: string[];
  files: VersionFile[];
  dependencies: VersionDependency[];
}

export interface CatalogueProject {
  id: string;
  title: string;
  icon_url?: string | null;
}

export interface Category {
  name: string;
  project_type: string;
  header: string;
}

export interface SearchOptions {
  loader?: string | null;
  gameVersion?: string | null;
  categories?: readonly string[];
  limit?: number;
  offset?: number;
}

/** The website that shows a project's page. */
export const MODRINTH_SITE = 'https://modrinth.com';
export const MODRINTH_API = 'https://api.modrinth.com/v2';

export const CATALOGUE_USER_AGENT = `art.morva.launcher/0.5 (${makerDownloadHost})`;

/**
 * The API base for a page address. Browser tests load the page with `?e2e&catalogue=<address>`
 * to point it at a catalogue served on this machine; any other address is ignored.
 */
export function catalogueBase(search: string): string {
  const params = new URLSearchParams(search);
  const wanted = params.has('e2e') ? params.get('catalogue') : null;
  if (wanted) {
    try {
      const url = new URL(wanted);
      if (url.protocol === 'http:' && url.hostname === '127.0.0.1') {
        return `${url.origin}${url.pathname.replace(/\/+$/, '')}`;
      }
    } catch {
      // not an address: keep the catalogue
    }
  }
  return MODRINTH_API;
}

const apiBase = catalogueBase(typeof window !== 'undefined' ? window.location.search : '');

function query(pairs: [string, string][]): string {
  return pairs.length === 0 ? '' : `?${new URLSearchParams(pairs).toString()}`;
}

async function getJson<T>(path: string): Promise<T> {
  const url = `${apiBase}${path}`;
  const res = await fetch(url, { headers: { 'User-Agent': CATALOGUE_USER_AGENT } });
  if (!res.ok) throw new Error(`${url}: HTTP ${res.status}`);
  return (await res.json()) as T;
}

export function searchProjects(
  kind: ProjectKind,
  text: string,
  options: SearchOptions = {},
): Promise<SearchResult> {
  const facets: string[][] = [[`project_type:${kind}`]];
  if (options.loader) facets.push([`categories:${options.loader}`]);
  if (options.gameVersion) facets.push([`versions:${options.gameVersion}`]);
  for (const c of options.categories ?? []) facets.push([`categories:${c}`]);
  return getJson(
    `/search${query([
      ['query', text],
      ['limit', String(options.limit ?? 30)],
      ['offset', String(options.offset ?? 0)],
      ['index', text.trim() !== '' ? 'relevance' : 'follows'],
      ['facets', JSON.stringify(facets)],
    ])}`,
  );
}

/** Versions of a project (id or slug), newest first as the catalogue lists them. */
export function listProjectVersions(
  idOrSlug: string,
  gameVersion?: string | null,
  loader?: string | null,
): Promise<CatalogueVersion[]> {
  const pairs: [string, string][] = [];
  if (loader) pairs.push(['loaders', JSON.stringify([loader])]);
  if (gameVersion) pairs.push(['game_versions', JSON.stringify([gameVersion])]);
  return getJson(`/project/${encodeURIComponent(idOrSlug)}/version${query(pairs)}`);
}

export async function getProjects(ids: readonly string[]): Promise<CatalogueProject[]> {
  if (ids.length === 0) return [];
  return getJson(`/projects${query([['ids', JSON.stringify(ids)]])}`);
}

export function getVersion(id: string): Promise<CatalogueVersion> {
  return getJson(`/version/${encodeURIComponent(id)}`);
}

export function listCategories(): Promise<Category[]> {
  return getJson('/tag/category');
}

/** The file to install: the first primary file, else the first file. */
export function chosenFile(version: CatalogueVersion): VersionFile | undefined {
  const files = Array.isArray(version.files) ? version.files : [];
  return files.find((f) => f.primary === true) ?? files[0];
}

/** 1234 -> "1.2k", 2500000 -> "2.5M". */
export function formatCount(count: number): string {
  const n = Number.isFinite(count) ? count : 0;
  if (n >= 1_000_000) return `${(n / 1_000_000).toFixed(1)}M`;
  if (n >= 1_000) return `${(n / 1_000).toFixed(1)}k`;
  return String(n);
}

/**
 * A failure as the page shows it: a backend message as it came, an error the page raised
 * in its usual text form ("Error: ..."), the engine's own form for a failed request.
 */
export function failureText(reason: unknown): string {
  return typeof reason === 'string' ? reason : String(reason);
}

/** An image address from the catalogue, only when it is a web address. */
export function webImageUrl(url: string | null | undefined): string | null {
  if (!url) return null;
  try {
    const u = new URL(url);
    return u.protocol === 'https:' || u.protocol === 'http:' ? u.href : null;
  } catch {
    return null;
  }
}

/** The project's page on the catalogue's website. */
export function projectPageUrl(kind: ProjectKind, slug: string): string {
  return `${MODRINTH_SITE}/${kind}/${encodeURIComponent(slug)}`;
}

/** The first character of a text in upper case, for icons without an image. */
export function initialOf(text: string | null | undefined): string {
  const first = Array.from(text ?? '')[0] ?? '';
  return first.toUpperCase();
}
