import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  catalogueBase,
  chosenFile,
  formatCount,
  getProjects,
  getVersion,
  listCategories,
  listProjectVersions,
  searchProjects,
  type CatalogueVersion,
} from '../../src/lib/modrinth';

const API = 'https://api.modrinth.com/v2';
let fetchMock: ReturnType<typeof vi.fn>;

function answer(status: number, body: unknown) {
  return new Response(JSON.stringify(body), { status, headers: { 'Content-Type': 'application/json' } });
}

beforeEach(() => {
  fetchMock = vi.fn(async () => answer(200, { hits: [] }));
  vi.stubGlobal('fetch', fetchMock);
});
afterEach(() => vi.unstubAllGlobals());

function requested(): { url: string; query: [string, string][]; agent: string | undefined } {
  const [url, init] = fetchMock.mock.calls[0] as [string, RequestInit];
  const u = new URL(url);
  return {
    url: `${u.origin}${u.pathname}`,
    query: [...u.searchParams.entries()],
    agent: (init.headers as Record<string, string>)['User-Agent'],
  };
}

describe('catalogue requests', () => {
  it.each([
    {
      what: 'a word, loader, version and categories in the order chosen',
      args: ['mod', 'sodium', { loader: 'fabric', gameVersion: '1.21.4', categories: ['optimization', 'library'] }],
      query: [
        ['query', 'sodium'],
        ['limit', '30'],
        ['offset', '0'],
        ['index', 'relevance'],
        ['facets', '[["project_type:mod"],["categories:fabric"],["versions:1.21.4"],["categories:optimization"],["categories:library"]]'],
      ],
    },
    {
      what: 'blanks only: sent as they are, ordered by follows; limit and offset given',
      args: ['shader', '   ', { gameVersion: '1.20.1', limit: 5, offset: 10 }],
      query: [
        ['query', '   '],
        ['limit', '5'],
        ['offset', '10'],
        ['index', 'follows'],
        ['facets', '[["project_type:shader"],["versions:1.20.1"]]'],
      ],
    },
    {
      what: 'nothing but the kind',
      args: ['modpack', '', {}],
      query: [
        ['query', ''],
        ['limit', '30'],
        ['offset', '0'],
        ['index', 'follows'],
        ['facets', '[["project_type:modpack"]]'],
      ],
    },
  ] as const)('search: $what', async ({ args, query }) => {
    await searchProjects(...(args as unknown as Parameters<typeof searchProjects>));
    const r = requested();
    expect(r.url).toBe(`${API}/search`);
    expect(r.query).toEqual(query);
    expect(r.agent).toBe('art.morva.launcher/0.5 (dl.morva.art)');
  });

  it('form-encodes query values', async () => {
    await searchProjects('mod', 'a&b=c d+ü', {});
    const [url] = fetchMock.mock.calls[0] as [string];
    expect(url).toContain('?query=a%26b%3Dc+d%2B%C3%BC&limit=30&');
  });

  it.each([
    [['P/1 ?', '1.21.4', 'fabric'], '/project/P%2F1%20%3F/version?loaders=%5B%22fabric%22%5D&game_versions=%5B%221.21.4%22%5D'],
    [['sodium', null, 'quilt'], '/project/sodium/version?loaders=%5B%22quilt%22%5D'],
    [['sodium', '1.20.1', null], '/project/sodium/version?game_versions=%5B%221.20.1%22%5D'],
    [['sodium', null, null], '/project/sodium/version'],
  ] as const)('versions of %j', async ([id, gameVersion, loader], path) => {
    fetchMock.mockResolvedValueOnce(answer(200, []));
    await listProjectVersions(id, gameVersion, loader);
    expect(fetchMock.mock.calls[0][0]).toBe(`${API}${path}`);
  });

  it('projects, a version and the categories', async () => {
    fetchMock.mockImplementation(async () => answer(200, []));
    expect(await getProjects([])).toEqual([]);
    expect(fetchMock).not.toHaveBeenCalled();
    await getProjects(['AANobbMI', 'P7dR8mSH']);
    await getVersion('a/b');
    await listCategories();
    expect(fetchMock.mock.calls.map((c) => c[0])).toEqual([
      `${API}/projects?ids=%5B%22AANobbMI%22%2C%22P7dR8mSH%22%5D`,
      `${API}/version/a%2Fb`,
      `${API}/tag/category`,
    ]);
  });

  it('an answer without success fails with the address and the status', async () => {
    fetchMock.mockResolvedValueOnce(answer(404, { error: 'not_found' }));
    const failure = await getVersion('gone').then(
      () => 'resolved',
      (e: unknown) => String(e),
    );
    expect(failure).toBe(`Error: ${API}/version/gone: HTTP 404`);
  });

  it('a request that gets no answer fails with the engine’s error', async () => {
    fetchMock.mockRejectedValueOnce(new TypeError('Failed to fetch'));
    await expect(listCategories()).rejects.toThrow(new TypeError('Failed to fetch'));
  });
});

describe('catalogue helpers', () => {
  it('catalogue base: only a loopback address in a test load replaces the catalogue', () => {
    expect(catalogueBase('')).toBe(API);
    expect(catalogueBase('?e2e&catalogue=http://127.0.0.1:4567/v2/')).toBe('http://127.0.0.1:4567/v2');
    for (const search of [
      '?catalogue=http://127.0.0.1:4567',
      '?e2e&catalogue=http://evil.example/v2',
      '?e2e&catalogue=https://127.0.0.1.evil.example/',
      '?e2e&catalogue=file:///etc',
      '?e2e&catalogue=nonsense',
    ]) {
      expect(catalogueBase(search), search).toBe(API);
    }
  });

  it('chosen file: the first primary one, else the first, else none', () => {
    const file = (name: string, primary: boolean) => ({ url: `https://cdn/${name}`, filename: name, primary, hashes: { sha1: 'x' } });
    const v = (files: ReturnType<typeof file>[]) => ({ files }) as unknown as CatalogueVersion;
    expect(chosenFile(v([file('a', false), file('b', true), file('c', true)]))?.filename).toBe('b');
    expect(chosenFile(v([file('a', false), file('b', false)]))?.filename).toBe('a');
    expect(chosenFile(v([]))).toBeUndefined();
  });

  it.each([
    [0, '0'],
    [999, '999'],
    [1000, '1.0k'],
    [12_345, '12.3k'],
    [999_999, '1000.0k'],
    [1_000_000, '1.0M'],
    [48_250_000, '48.3M'],
  ])('formatCount(%i) = %s', (n, text) => {
    expect(formatCount(n)).toBe(text);
  });
});
