// The discover page against a catalogue served by the test: searching, filters, the detail
// dialog and the install calls, in demo mode and with the fake native bridge.
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { PNG, assert, assertEqual, fixtures, runPalette, screenshot, waitForValue, instance } from '../lib.mjs';

const API = 'https://api.modrinth.com/v2';
const CDN = 'https://cdn.modrinth.com/data';
const SHA = (c) => c.repeat(40);

// ---------------------------------------------------------------------------------------------
// The catalogue

const hit = (project_id, slug, title, extra = {}) => ({
  project_id,
  slug,
  title,
  description: `${title}: Beschreibung`,
  icon_url: `${CDN}/${project_id}/icon.png`,
  downloads: 1234,
  follows: 56,
  author: 'autor',
  ...extra,
});

const HITS = {
  mod: [
    hit('AANobbMI', 'sodium', 'Sodium', { downloads: 48_250_000, follows: 23_456, author: 'jellysquid3' }),
    hit('YL57xq9U', 'iris', 'Iris Shaders'),
    hit('gvQqBUqZ', 'lithium', 'Lithium', { icon_url: undefined }),
    hit('EVIL0001', 'böse/../x?y', '<img src=x onerror="window.__pwned=1">', {
      icon_url: 'javascript:window.__pwned=2',
      description: '<b>fett</b>',
      author: '<script>window.__pwned=3</script>',
    }),
  ],
  modpack: [hit('1KVo5zza', 'fabulously-optimized', 'Fabulously Optimized'), hit('FORGE001', 'forge-pack', 'Forge Pack', { icon_url: null })],
  shader: [hit('HVnmMxH1', 'complementary', 'Complementary Shaders')],
  resourcepack: [hit('R0Faith1', 'faithful-32x', 'Faithful 32x')],
};

const file = (name, primary, sha = SHA('a')) => ({ url: `${CDN}/files/${name}`, filename: name, primary, hashes: { sha1: sha } });

const version = (id, project_id, extra = {}) => ({
  id,
  project_id,
  name: `${id} Name`,
  version_number: `${id.toLowerCase()}-1.0`,
  version_type: 'release',
  loaders: ['fabric'],
  game_versions: ['1.21.4', '1.21.3', '1.21.2', '1.21.1'],
  files: [file(`${id.toLowerCase()}.jar`, true)],
  dependencies: [],
  ...extra,
});

const SODIUM = version('SODIUM-V2', 'AANobbMI', { loaders: ['fabric', 'quilt'], files: [file('sodium-fabric-0.6.5.jar', true, SHA('b'))] });
const VERSIONS = {
  sodium: [SODIUM, version('SODIUM-V1', 'AANobbMI', { version_type: 'beta', game_versions: ['1.20.1'] })],
  iris: [
    version('IRIS-V1', 'YL57xq9U', {
      files: [file('iris-1.8.jar', true, SHA('c'))],
      dependencies: [
        { version_id: 'SODIUM-V2', project_id: 'AANobbMI', dependency_type: 'required' },
        { project_id: 'P7dR8mSH', dependency_type: 'required' },
        { project_id: 'optional1', dependency_type: 'optional' },
        { dependency_type: 'required' },
      ],
    }),
    version('IRIS-V0', 'YL57xq9U', { version_type: 'alpha', loaders: [], files: [] }),
  ],
  P7dR8mSH: [
    version('FAPI-V2', 'P7dR8mSH', { files: [file('fabric-api-sources.jar', false, SHA('d')), file('fabric-api.jar', true, SHA('e'))] }),
    version('FAPI-V1', 'P7dR8mSH'),
  ],
  lithium: Array.from({ length: 15 }, (_, i) => version(`LITH-${i}`, 'gvQqBUqZ')),
  'fabulously-optimized': [
    version('FO-V1', '1KVo5zza', { files: [file('fo-6.mrpack', true)], dependencies: [{ project_id: 'x', dependency_type: 'required' }] }),
  ],
  'forge-pack': [version('FP-V1', 'FORGE001', { loaders: ['forge'] })],
  complementary: [version('COMP-V1', 'HVnmMxH1', { loaders: ['iris', 'optifine'], files: [file('complementary.zip', true, SHA('f'))] })],
  'faithful-32x': [version('FAITH-V1', 'R0Faith1', { loaders: ['minecraft'], files: [file('faithful.zip', true, SHA('9'))] })],
};

const PROJECTS = [
  { id: 'YL57xq9U', title: 'Iris Shaders', icon_url: `${CDN}/YL57xq9U/icon.png` },
  { id: 'AANobbMI', title: 'Sodium', icon_url: `${CDN}/AANobbMI/icon.png` },
  { id: 'P7dR8mSH', title: 'Fabric API', icon_url: null },
];

const CATEGORIES = [
  { name: 'optimization', project_type: 'mod', header: 'categories' },
  { name: 'fabric', project_type: 'mod', header: 'loaders' },
  { name: 'library', project_type: 'mod', header: 'categories' },
  { name: 'adventure', project_type: 'modpack', header: 'categories' },
  { name: 'realistic', project_type: 'shader', header: 'categories' },
  { name: '32x', project_type: 'resourcepack', header: 'resolutions' },
  { name: 'combat', project_type: 'resourcepack', header: 'categories' },
];

const JSON_TYPE = { 'Content-Type': 'application/json' };
const json = (body, status = 200) => ({ status, headers: JSON_TYPE, body: JSON.stringify(body) });
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** A catalogue that records every request: path below /v2, query pairs and the time. */
function catalogue() {
  const log = [];
  async function respond(url) {
    if (url.hostname === 'cdn.modrinth.com' && url.pathname.endsWith('.png')) {
      return { headers: PNG, body: readFileSync(path.join(fixtures, 'head.png')) };
    }
    if (url.hostname !== 'api.modrinth.com' || !url.pathname.startsWith('/v2/')) return undefined;
    const p = url.pathname.slice(3);
    const q = Object.fromEntries(url.searchParams);
    log.push({ path: p, query: [...url.searchParams], at: Date.now() });
    if (p === '/tag/category') return json(CATEGORIES);
    if (p === '/search') {
      if (q.query === 'fehler') return json({ error: 'boom' }, 500);
      if (q.query === 'langsam') {
        await sleep(900);
        return json({ hits: [hit('OLD00001', 'alt', 'Alte Antwort')] });
      }
      if (q.query === 'langsamx') return json({ hits: [hit('NEW00001', 'neu', 'Neue Antwort')] });
      const kind = JSON.parse(q.facets)[0][0].split(':')[1];
      return json({ hits: HITS[kind] ?? [] });
    }
    if (p === '/projects') {
      const ids = JSON.parse(q.ids);
      return json(PROJECTS.filter((x) => ids.includes(x.id)));
    }
    let m = /^\/project\/([^/]+)\/version$/.exec(p);
    if (m) {
      const list = VERSIONS[decodeURIComponent(m[1])];
      if (!list) return json({ error: 'not_found' }, 404);
      const loaders = q.loaders ? JSON.parse(q.loaders) : null;
      const games = q.game_versions ? JSON.parse(q.game_versions) : null;
      return json(
        list.filter(
          // a version that lists no loader passes the filter too
          (v) => (!loaders || v.loaders.length === 0 || v.loaders.some((l) => loaders.includes(l))) && (!games || v.game_versions.some((g) => games.includes(g))),
        ),
      );
    }
    m = /^\/version\/([^/]+)$/.exec(p);
    if (m) {
      const v = Object.values(VERSIONS).flat().find((x) => x.id === decodeURIComponent(m[1]));
      return v ? json(v) : json({ error: 'not_found' }, 404);
    }
    return json({ error: 'not_found' }, 404);
  }
  return { log, respond };
}

/** A case with its own catalogue; `run` gets the page and the catalogue's request log. */
function withCatalogue(name, options, run) {
  const cat = catalogue();
  return { name, ...options, respond: cat.respond, run: (page) => run(page, cat.log) };
}

const searches = (log) => log.filter((r) => r.path === '/search');
const facetsOf = (r) => JSON.parse(Object.fromEntries(r.query).facets);
const paramsOf = (r) => Object.fromEntries(r.query);

async function until(fn, what, limit = 4000) {
  const end = Date.now() + limit;
  for (;;) {
    const value = fn();
    if (value) return value;
    if (Date.now() > end) throw new Error(`gave up waiting for ${what}`);
    await sleep(20);
  }
}

// ---------------------------------------------------------------------------------------------
// The bridge side

const FABRIC = instance('inst-fabric', 'Fabric Welt');
const VANILLA = instance('inst-vanilla', 'Vanilla "Pur"', { loader: 'vanilla', version_id: '1.20.1' });
const PACK = instance('inst-pack', 'Packwelt', {
  loader: 'quilt',
  version_id: '1.21.1',
  modpack: { project_id: '1KVo5zza', version_id: 'FO-V1', version_number: '6.0', name: 'FO', icon_url: `${CDN}/1KVo5zza/icon.png` },
});

const MODS = [
  { filename: 'sodium.jar', size: 1, enabled: true, project_id: 'AANobbMI', version_id: null, version_number: '1', project_title: 'Sodium', icon_url: null },
  { filename: 'iris.jar.disabled', size: 1, enabled: false, project_id: 'YL57xq9U', version_id: null, version_number: '1', project_title: 'Iris', icon_url: null },
  { filename: 'own.jar', size: 1, enabled: true, project_id: null, version_id: null, version_number: '1', project_title: null, icon_url: null },
];

/** Makes `command` stay pending in the page until release(page) answers the oldest call. */
const hold = (page, command) =>
  page.evaluate((c) => {
    window.__held = [];
    window.__fakeIpc.overrides[c] = () => new Promise((resolve) => window.__held.push(resolve));
  }, command);
const heldCount = () => window.__held.length;
const release = (page, value) => page.evaluate((v) => window.__held.shift()(v), value);

/** The bridge calls made since the discover page was opened. */
const bridgeCalls = () => window.__fakeIpc.calls.slice(window.__discoverMark);

/** Opens the page from the sidebar; bridgeCalls() counts from here. */
async function openDiscover(page) {
  await page.evaluate(() => {
    window.__discoverMark = window.__fakeIpc?.calls.length ?? 0;
  });
  await page.locator('.nav-btn', { hasText: 'Entdecken' }).click();
  await page.locator('.page[data-page="discover"]').waitFor();
}

const texts = (page, selector) => page.locator(selector).allTextContents();

const asideHints = () => [...document.querySelectorAll('.discover-aside .hint')].map((e) => e.textContent);
const rowCount = () => document.querySelectorAll('.discover-aside .instance-row').length;
const activeName = () => document.querySelector('.instance-row.active .instance-name')?.textContent ?? null;
/** Whether the target's row lies inside the side column's visible box. */
const activeInView = () => {
  const row = document.querySelector('.instance-row.active')?.getBoundingClientRect();
  const aside = document.querySelector('.discover-aside').getBoundingClientRect();
  return row !== undefined && row.top >= aside.top - 1 && row.bottom <= aside.bottom + 1;
};
const MANY = Array.from({ length: 5000 }, (_, i) => instance(`w${i}`, `Welt ${String(i).padStart(4, '0')}`));

async function expectCards(page, titles, what) {
  await waitForValue(page, () => [...document.querySelectorAll('.mod-card-title')].map((e) => e.textContent), null, titles, what);
}

async function openCard(page, title) {
  await page.locator('.mod-card', { hasText: title }).click();
  await page.locator('.modal.mod-detail').waitFor();
  await page.locator('.modal.mod-detail .section-title', { hasText: 'Versionen' }).waitFor();
}

const versionRows = (page) => page.locator('.modal .mod-version-row');

async function clickInstall(page, versionName) {
  await page.locator('.mod-version-row', { hasText: versionName }).locator('button').click();
}

// ---------------------------------------------------------------------------------------------

export const cases = [
  withCatalogue('demo mode: the first search waits for the target, cards, chips, side column', { shell: false }, async (page, log) => {
    await openDiscover(page);
    assertEqual(await page.locator('h1').textContent(), 'Entdecken', 'title');
    assertEqual(await page.locator('.page-header .hint').textContent(), 'Mods & Modpacks finden', 'hint');
    assertEqual(await texts(page, '.discover-tab'), ['🧩Mods', '📦Modpacks', '✨Shaders', '🎨Resource Packs'], 'tabs');
    assertEqual(await page.locator('.discover-tab.active').textContent(), '🧩Mods', 'active tab');
    await expectCards(page, HITS.mod.map((h) => h.title), 'cards');
    await sleep(400);
    // the demo target (Fabric, 1.21.4) arrives within the wait: exactly one search
    assertEqual(searches(log).length, 1, 'searches sent');
    assertEqual(
      searches(log)[0].query,
      [
        ['query', ''],
        ['limit', '30'],
        ['offset', '0'],
        ['index', 'follows'],
        ['facets', '[["project_type:mod"],["categories:fabric"],["versions:1.21.4"]]'],
      ],
      'first search',
    );
    assertEqual(await page.evaluate(() => document.activeElement?.getAttribute('placeholder')), '🔍  Mods suchen...', 'focused search field');
    assertEqual(await page.locator('.mods-filters select').inputValue(), 'fabric', 'loader filter');
    assertEqual(await texts(page, '.mods-filters option'), ['Fabric', 'Quilt', 'Forge', 'NeoForge'], 'loader options');
    assertEqual(await page.locator('input[placeholder="MC Version"]').inputValue(), '1.21.4', 'game version');
    assertEqual(await texts(page, '.category-chips .chip'), ['optimization', 'library'], 'chips of mods');
    // the demo's Morva Server has Sodium switched on
    assertEqual(await texts(page, '.mod-card.is-installed .mod-card-title'), ['Sodium'], 'installed cards');
    assertEqual(await page.locator('.mod-card.is-installed .installed-badge').textContent(), '✓ Installiert', 'badge');
    assertEqual(
      await texts(page, '.mod-card:first-child .mod-card-stat'),
      ['⬇ 48.3M', '★ 23.5k', 'by jellysquid3'],
      'card meta line',
    );
    assertEqual(await page.locator('.discover-aside-title').textContent(), 'Installieren in', 'side column');
    assertEqual(await texts(page, '.instance-row .instance-name'), ['Morva Server', 'Kreativ Welt'], 'instances');
    assertEqual(await texts(page, '.instance-row .instance-meta'), ['🧵 Fabric · 1.21.4', '🍦 Vanilla · 1.21.4'], 'instance meta');
    assertEqual(await texts(page, '.instance-row.active .instance-name'), ['Morva Server'], 'target');
    assertEqual(await texts(page, '.instance-row .instance-icon'), ['M', 'K'], 'instance initials');
    assertEqual(await page.locator('.warning-box').count(), 0, 'no vanilla warning');
    await screenshot(page, 'discover-demo.png');

    // a vanilla target keeps the loader filter and warns
    await page.locator('.instance-row', { hasText: 'Kreativ Welt' }).click();
    await page.locator('.warning-box').waitFor();
    assertEqual(
      await page.locator('.warning-box').textContent(),
      '⚠ Dein Modpack "Kreativ Welt" ist Vanilla — stell den Loader auf Fabric um damit Mods geladen werden.',
      'vanilla warning',
    );
    assertEqual(await page.locator('.mods-filters select').inputValue(), 'fabric', 'loader after a vanilla target');
    await waitForValue(page, () => document.querySelectorAll('.mod-card.is-installed').length, null, 0, 'installed cards of Kreativ Welt');
    assertEqual(await page.evaluate(() => window.__pwned ?? null), null, 'catalogue markup ran');
  }),

  withCatalogue('one search 250 ms after the last letter; blanks ask for follows; failures keep the hits', { shell: false }, async (page, log) => {
    await openDiscover(page);
    await expectCards(page, HITS.mod.map((h) => h.title), 'first cards');
    await sleep(300);
    const before = searches(log).length;
    // the page's clock: when each letter arrived and when each search left
    await page.evaluate(() => {
      const t = (window.__typing = { inputs: [], searches: [] });
      document.addEventListener('input', () => t.inputs.push(performance.now()), true);
      const original = window.fetch;
      window.fetch = (url, init) => {
        if (String(url).includes('/search?')) t.searches.push(performance.now());
        return original(url, init);
      };
    });
    await page.locator('.search-input').first().pressSequentially('sodium', { delay: 60 });
    await until(() => searches(log).length > before, 'the search after typing');
    await sleep(400);
    const sent = searches(log).slice(before);
    assertEqual(sent.map((r) => paramsOf(r).query), ['sodium'], 'searches while typing');
    assertEqual(paramsOf(sent[0]).index, 'relevance', 'order of a word');
    const t = await page.evaluate(() => window.__typing);
    assertEqual(t.inputs.length, 6, 'letters typed');
    const gaps = t.inputs.slice(1).map((x, i) => x - t.inputs[i]);
    assert(Math.max(...gaps) < 250, `letters ${gaps.map(Math.round)} ms apart`);
    assertEqual(t.searches.length, 1, 'searches started');
    const quiet = t.searches[0] - t.inputs[5];
    assert(quiet >= 249 && quiet < 400, `search ${Math.round(quiet)} ms after the last letter`);

    await page.locator('.search-input').first().fill('   ');
    await until(() => searches(log).length > before + 1, 'the search for blanks');
    const blanks = paramsOf(searches(log).at(-1));
    assertEqual([blanks.query, blanks.index], ['   ', 'follows'], 'blanks');

    await page.locator('.search-input').first().fill('fehler');
    await page.locator('.page .error-box').waitFor();
    assertEqual(
      await page.locator('.page .error-box').textContent(),
      `Error: ${API}/search?query=fehler&limit=30&offset=0&index=relevance&facets=%5B%5B%22project_type%3Amod%22%5D%2C%5B%22categories%3Afabric%22%5D%2C%5B%22versions%3A1.21.4%22%5D%5D: HTTP 500`,
      'failed search',
    );
    assertEqual((await texts(page, '.mod-card-title')).length, 4, 'hits kept after a failure');
  }),

  withCatalogue('an older answer that arrives late is dropped', { shell: false }, async (page, log) => {
    await openDiscover(page);
    await expectCards(page, HITS.mod.map((h) => h.title), 'first cards');
    const field = page.locator('.search-input').first();
    await field.fill('langsam');
    await until(() => searches(log).some((r) => paramsOf(r).query === 'langsam'), 'the slow search');
    await field.fill('langsamx');
    await expectCards(page, ['Neue Antwort'], 'newer answer');
    await sleep(1000); // the slow answer has come by now
    await expectCards(page, ['Neue Antwort'], 'cards after the late answer');
    assertEqual(await page.locator('.empty').count(), 0, 'no loading text');
  }),

  withCatalogue('kinds: facets per kind, categories in choice order and emptied by a new kind', { shell: false }, async (page, log) => {
    await openDiscover(page);
    await expectCards(page, HITS.mod.map((h) => h.title), 'first cards');
    await sleep(300);
    const lastFacets = () => facetsOf(searches(log).at(-1));
    const settle = async (n) => {
      await until(() => searches(log).length >= n, `search ${n}`);
      await sleep(350);
      assertEqual(searches(log).length, n, 'searches after one change');
    };
    let n = searches(log).length;
    await page.locator('.chip', { hasText: 'library' }).click();
    await settle((n += 1));
    await page.locator('.chip', { hasText: 'optimization' }).click();
    await settle((n += 1));
    assertEqual(
      lastFacets(),
      [['project_type:mod'], ['categories:fabric'], ['versions:1.21.4'], ['categories:library'], ['categories:optimization']],
      'facets with two categories',
    );
    await page.locator('.mods-filters select').selectOption('neoforge');
    await settle((n += 1));
    assertEqual(lastFacets()[1], ['categories:neoforge'], 'loader facet');

    await page.locator('.discover-tab', { hasText: 'Shaders' }).click();
    await settle((n += 1));
    assertEqual(lastFacets(), [['project_type:shader'], ['versions:1.21.4']], 'shader facets');
    assertEqual(await page.locator('.mods-filters select').count(), 0, 'loader selection for shaders');
    assertEqual(await page.locator('.search-input').first().getAttribute('placeholder'), '🔍  Shaders suchen...', 'placeholder');
    assertEqual(await texts(page, '.chip'), ['realistic'], 'shader chips');
    await expectCards(page, ['Complementary Shaders'], 'shader cards');

    await page.locator('.discover-tab', { hasText: 'Mods' }).click();
    await page.locator('.chip', { hasText: 'library' }).click();
    await page.locator('.discover-tab', { hasText: 'Modpacks' }).click();
    await settle((n += 1));
    assertEqual(lastFacets(), [['project_type:modpack'], ['versions:1.21.4']], 'modpack facets after a category');
    assertEqual(await page.locator('.chip.active').count(), 0, 'chosen categories after a new kind');
    assertEqual(await page.locator('.discover-aside').count(), 0, 'side column for modpacks');

    await page.locator('input[placeholder="MC Version"]').fill('');
    await settle((n += 1));
    assertEqual(lastFacets(), [['project_type:modpack']], 'no game version');
    await page.locator('.discover-tab', { hasText: 'Resource Packs' }).click();
    await expectCards(page, ['Faithful 32x'], 'resource pack cards');
    assertEqual(await texts(page, '.chip'), ['combat'], 'resource pack chips');
  }),

  withCatalogue(
    'a mod with its required dependencies: lookups, one projects request, install calls in order',
    { shell: true, answers: { list_instances: [FABRIC, VANILLA], list_instance_mods: MODS } },
    async (page, log) => {
      await openDiscover(page);
      await expectCards(page, HITS.mod.map((h) => h.title), 'cards');
      assertEqual(await texts(page, '.mod-card.is-installed .mod-card-title'), ['Sodium'], 'switched-on mods only');
      assertEqual(
        await page.evaluate(bridgeCalls),
        [
          { command: 'list_instances', args: {} },
          { command: 'list_instance_mods', args: { instanceId: 'inst-fabric' } },
        ],
        'calls on opening',
      );
      await openCard(page, 'Iris Shaders');
      await waitForValue(page, () => document.querySelectorAll('.modal .mod-version-row').length, null, 2, 'version rows');
      const vlog = log.filter((r) => r.path === '/project/iris/version');
      assertEqual(vlog.map((r) => r.query), [[['loaders', '["fabric"]'], ['game_versions', '["1.21.4"]']]], 'versions request');
      assertEqual(await page.locator('.modal h2').textContent(), 'Iris Shaders', 'dialog title');
      assertEqual(await page.locator('.modal .installed-badge').count(), 0, 'no badge for a switched-off mod');
      assertEqual(await page.locator('.modal a').getAttribute('href'), 'https://modrinth.com/mod/iris', 'project link');
      assertEqual(await page.locator('.modal a').textContent(), 'auf modrinth.com', 'link text');
      assertEqual(await versionRows(page).first().getAttribute('class'), 'mod-version-row release', 'row classes');
      assertEqual(
        await versionRows(page).first().locator('.small').allTextContents(),
        ['iris-v1-1.0 · fabric · MC 1.21.4, 1.21.3, 1.21.2', '+ 3 Abhängigkeiten werden mitinstalliert'],
        'version lines',
      );
      assertEqual(
        await versionRows(page).nth(1).locator('.small').allTextContents(),
        ['iris-v0-1.0 · — · MC 1.21.4, 1.21.3, 1.21.2'],
        'a version without loaders or dependencies',
      );
      assertEqual(await versionRows(page).nth(1).locator('.tag').textContent(), 'alpha', 'tag');
      await screenshot(page, 'discover-detail.png');

      const mark = log.length;
      await hold(page, 'install_mod');
      await clickInstall(page, 'IRIS-V1 Name');
      const button = versionRows(page).first().locator('button');
      await waitForValue(page, heldCount, null, 1, 'first install call');
      assertEqual(await button.textContent(), 'Lädt...', 'button while installing');
      assert(await button.isDisabled(), 'button disabled while installing');
      assert(!(await versionRows(page).nth(1).locator('button').isDisabled()), 'other versions stay usable');
      assertEqual(
        log.slice(mark).map((r) => [r.path, r.query]),
        [
          ['/version/SODIUM-V2', []],
          ['/project/P7dR8mSH/version', [['loaders', '["fabric"]'], ['game_versions', '["1.21.4"]']]],
          ['/projects', [['ids', '["YL57xq9U","AANobbMI","P7dR8mSH"]']]],
        ],
        'catalogue requests of the install',
      );
      for (let i = 0; i < 3; i += 1) {
        await waitForValue(page, heldCount, null, 1, `install call ${i + 1}`);
        await release(page, null);
      }
      await waitForValue(page, () => document.querySelector('.modal .mod-version-row button')?.textContent, null, '✓ Installiert', 'button after the install');
      assert(await button.isDisabled(), 'installed button disabled');
      const calls = await page.evaluate(() => window.__fakeIpc.calls.filter((c) => c.command === 'install_mod').map((c) => c.args));
      const args = (v, f, sha, title, icon) => ({
        args: {
          instance_id: 'inst-fabric',
          url: `${CDN}/files/${f}`,
          filename: f,
          sha1: sha,
          project_id: v.project_id,
          version_id: v.id,
          version_number: v.version_number,
          ...(title ? { project_title: title } : {}),
          ...(icon ? { icon_url: icon } : {}),
        },
      });
      assertEqual(
        calls,
        [
          args(VERSIONS.iris[0], 'iris-1.8.jar', SHA('c'), 'Iris Shaders', `${CDN}/YL57xq9U/icon.png`),
          args(SODIUM, 'sodium-fabric-0.6.5.jar', SHA('b'), 'Sodium', `${CDN}/AANobbMI/icon.png`),
          args(VERSIONS.P7dR8mSH[0], 'fabric-api.jar', SHA('e'), 'Fabric API', null),
        ],
        'install_mod records',
      );
      // the page reads the target's mods again
      await waitForValue(page, () => window.__fakeIpc.calls.filter((c) => c.command === 'list_instance_mods').length, null, 2, 'mods read again');

      // a failing install shows the backend's text and frees the button
      await page.evaluate(() => {
        window.__fakeIpc.overrides.install_mod = () => Promise.reject('sha1 mismatch for sodium-fabric-0.6.5.jar');
      });
      await page.locator('.modal button', { hasText: 'Schließen' }).click();
      await page.locator('.modal').waitFor({ state: 'detached' });
      await openCard(page, 'Sodium');
      assertEqual(await page.locator('.modal .installed-badge').textContent(), '✓ Für „Fabric Welt“ installiert', 'badge in the dialog');
      await waitForValue(page, () => document.querySelectorAll('.modal .mod-version-row').length, null, 1, 'sodium rows');
      await clickInstall(page, 'SODIUM-V2 Name');
      await page.locator('.modal .error-box').waitFor();
      assertEqual(await page.locator('.modal .error-box').textContent(), 'sha1 mismatch for sodium-fabric-0.6.5.jar', 'install failure');
      assertEqual(await versionRows(page).first().locator('button').textContent(), 'Installieren', 'button after a failure');
      // a click beside the dialog closes it and ends its listener
      const unlistens = await page.evaluate(() => window.__fakeIpc.unlistens);
      await page.mouse.click(5, 380);
      await page.locator('.modal').waitFor({ state: 'detached' });
      await waitForValue(page, () => window.__fakeIpc.unlistens, null, unlistens + 1, 'listener ended');
    },
  ),

  withCatalogue(
    'modpacks: the install record, the progress bar from events, a loader-filtered empty list',
    { shell: true, answers: { list_instances: [PACK], list_instance_mods: [] } },
    async (page, log) => {
      await openDiscover(page);
      // a quilt target sets the loader filter; its icon is the pack's image
      assertEqual(await page.locator('.mods-filters select').inputValue(), 'quilt', 'loader of the target');
      assertEqual(await page.locator('.instance-row img.instance-icon').getAttribute('src'), `${CDN}/1KVo5zza/icon.png`, 'pack icon');
      await page.locator('.mods-filters select').selectOption('fabric');
      await page.locator('.discover-tab', { hasText: 'Modpacks' }).click();
      await expectCards(page, ['Fabulously Optimized', 'Forge Pack'], 'modpack cards');
      await openCard(page, 'Forge Pack');
      await page.locator('.modal', { hasText: 'Keine kompatible Version gefunden.' }).waitFor();
      await page.locator('.modal-backdrop').click({ position: { x: 5, y: 5 } });
      await page.locator('.modal').waitFor({ state: 'detached' });

      await openCard(page, 'Fabulously Optimized');
      await waitForValue(page, () => document.querySelectorAll('.modal .mod-version-row').length, null, 1, 'pack rows');
      assertEqual(await versionRows(page).first().locator('.small').allTextContents(), ['fo-v1-1.0 · fabric · MC 1.21.4, 1.21.3, 1.21.2'], 'no dependency line for packs');
      await hold(page, 'install_modpack');
      await clickInstall(page, 'FO-V1 Name');
      await waitForValue(page, heldCount, null, 1, 'install_modpack called');
      assertEqual(await page.locator('.modal .progress-bar').count(), 0, 'no bar before an event');
      const fill = () => document.querySelector('.modal .progress-fill')?.style.width ?? null;
      await page.evaluate(() => window.__fakeIpc.emit('install:progress', { instance_id: 'modpack', stage: 'modpack-files', current: 3, total: 12 }));
      await waitForValue(page, fill, null, '25%', 'bar from current/total');
      await screenshot(page, 'discover-modpack-progress.png');
      await page.evaluate(() => window.__fakeIpc.emit('install:progress', { instance_id: 'other', stage: 'libraries', current: 5, total: 0 }));
      await waitForValue(page, fill, null, '30%', 'bar without a total');
      await release(page, 'new-id');
      await waitForValue(page, () => document.querySelector('.modal .mod-version-row button')?.textContent, null, '✓ Installiert', 'modpack installed');
      assertEqual(await page.locator('.modal .progress-bar').count(), 0, 'bar after the install');
      const calls = await page.evaluate(() => window.__fakeIpc.calls.filter((c) => c.command.startsWith('install_')));
      assertEqual(
        calls,
        [
          {
            command: 'install_modpack',
            args: {
              args: {
                mrpack_url: `${CDN}/files/fo-6.mrpack`,
                project_id: '1KVo5zza',
                version_id: 'FO-V1',
                version_number: 'fo-v1-1.0',
                name: 'Fabulously Optimized',
                icon_url: `${CDN}/1KVo5zza/icon.png`,
                sha1: SHA('a'),
              },
            },
          },
        ],
        'install_modpack record',
      );
      assertEqual(
        log.filter((r) => /^\/project\/(forge-pack|fabulously-optimized)\//.test(r.path)).map((r) => [r.path, r.query]),
        [
          ['/project/forge-pack/version', [['loaders', '["fabric"]'], ['game_versions', '["1.21.1"]']]],
          ['/project/fabulously-optimized/version', [['loaders', '["fabric"]'], ['game_versions', '["1.21.1"]']]],
        ],
        'version requests of modpacks',
      );
    },
  ),

  withCatalogue(
    'shader and resource packs go to their folders; versions asked without a loader',
    { shell: true, answers: { list_instances: [FABRIC], list_instance_mods: [] } },
    async (page, log) => {
      await openDiscover(page);
      for (const [tab, title, vname, subdir, name, sha] of [
        ['Shaders', 'Complementary Shaders', 'COMP-V1 Name', 'shaderpacks', 'complementary.zip', SHA('f')],
        ['Resource Packs', 'Faithful 32x', 'FAITH-V1 Name', 'resourcepacks', 'faithful.zip', SHA('9')],
      ]) {
        await page.locator('.discover-tab', { hasText: tab }).click();
        await expectCards(page, [title], `${tab} cards`);
        await openCard(page, title);
        await waitForValue(page, () => document.querySelectorAll('.modal .mod-version-row').length, null, 1, `${tab} rows`);
        await clickInstall(page, vname);
        await waitForValue(page, () => document.querySelector('.modal .mod-version-row button')?.textContent, null, '✓ Installiert', `${tab} installed`);
        const last = await page.evaluate(() => window.__fakeIpc.calls.at(-1));
        assertEqual(
          last,
          { command: 'install_resource', args: { instanceId: 'inst-fabric', subdir, url: `${CDN}/files/${name}`, filename: name, sha1: sha } },
          `${tab} install`,
        );
        await page.locator('.modal button', { hasText: 'Schließen' }).click();
      }
      assertEqual(
        log.filter((r) => /^\/project\/(complementary|faithful-32x)\//.test(r.path)).map((r) => r.query),
        [[['game_versions', '["1.21.4"]']], [['game_versions', '["1.21.4"]']]],
        'pack version requests',
      );
    },
  ),

  withCatalogue(
    'no instance: side column hint, a mod needs a target, a modpack does not; 404 and markup stay text',
    { shell: true, answers: { list_instances: [] } },
    async (page, log) => {
      await openDiscover(page);
      await expectCards(page, HITS.mod.map((h) => h.title), 'cards');
      assertEqual(await page.locator('.discover-aside .hint').textContent(), 'Erstmal ein Modpack erstellen.', 'no instances');
      await sleep(300);
      assertEqual(facetsOf(searches(log).at(-1)), [['project_type:mod'], ['categories:fabric']], 'facets without a target');

      // catalogue markup is shown as text and its addresses are encoded
      const evil = HITS.mod[3];
      const card = page.locator('.mod-card').nth(3);
      assertEqual(await card.locator('.mod-card-title').textContent(), evil.title, 'title as text');
      assertEqual(await card.locator('img').count(), 0, 'no image from a script address');
      assertEqual(await card.locator('.mod-card-icon-fallback').textContent(), '<', 'initial');
      await card.click();
      await page.locator('.modal.mod-detail').waitFor();
      assertEqual(await page.locator('.modal a').getAttribute('href'), 'https://modrinth.com/mod/b%C3%B6se%2F..%2Fx%3Fy', 'encoded slug');
      assertEqual(await page.locator('.modal .mod-desc-full').textContent(), '<b>fett</b>', 'description as text');
      await page.locator('.modal .error-box').waitFor();
      assertEqual(
        await page.locator('.modal .error-box').textContent(),
        `Error: ${API}/project/b%C3%B6se%2F..%2Fx%3Fy/version?loaders=%5B%22fabric%22%5D: HTTP 404`,
        '404 text',
      );
      assertEqual(await page.locator('.modal .hint', { hasText: 'Lade Versionen...' }).count(), 1, 'still loading after a failure');
      assertEqual(await page.evaluate(() => window.__pwned ?? null), null, 'catalogue markup ran');
      await page.locator('.modal button', { hasText: 'Schließen' }).click();

      await openCard(page, 'Sodium');
      await waitForValue(page, () => document.querySelectorAll('.modal .mod-version-row').length, null, 2, 'sodium rows');
      await clickInstall(page, 'SODIUM-V2 Name');
      await page.locator('.modal .error-box').waitFor();
      assertEqual(await page.locator('.modal .error-box').textContent(), 'Kein Modpack ausgewählt', 'mod without a target');
      await page.locator('.modal button', { hasText: 'Schließen' }).click();

      await page.locator('.discover-tab', { hasText: 'Modpacks' }).click();
      await expectCards(page, ['Fabulously Optimized', 'Forge Pack'], 'modpack cards');
      await openCard(page, 'Fabulously Optimized');
      await waitForValue(page, () => document.querySelectorAll('.modal .mod-version-row').length, null, 1, 'pack rows');
      await clickInstall(page, 'FO-V1 Name');
      await waitForValue(page, () => document.querySelector('.modal .mod-version-row button')?.textContent, null, '✓ Installiert', 'modpack installed');
      assertEqual(
        await page.evaluate(() => window.__fakeIpc.calls.filter((c) => c.command.startsWith('install_')).map((c) => c.command)),
        ['install_modpack'],
        'install calls',
      );
    },
  ),

  withCatalogue(
    'side column while the instance list is asked for: no hint until an empty answer; a failure reads as none',
    { shell: true, answers: { list_instance_mods: [] } },
    async (page) => {
      await hold(page, 'list_instances');
      await openDiscover(page);
      await waitForValue(page, heldCount, null, 1, 'list_instances asked');
      await expectCards(page, HITS.mod.map((h) => h.title), 'cards while the list is pending');
      assertEqual(await page.evaluate(asideHints), ['Lade...'], 'side column while pending');
      await release(page, []);
      await waitForValue(page, asideHints, null, ['Erstmal ein Modpack erstellen.'], 'side column for an empty answer');
      await screenshot(page, 'discover-no-instances.png');

      await page.locator('.nav-btn', { hasText: 'Home' }).click();
      await page.evaluate(() => {
        window.__fakeIpc.overrides.list_instances = () => Promise.reject('backend gone');
      });
      await openDiscover(page);
      await waitForValue(page, asideHints, null, ['Erstmal ein Modpack erstellen.'], 'side column after a failure');
    },
  ),

  withCatalogue(
    'a side column of 5,000: only the rows in view are drawn; the target from the library is in view',
    { shell: true, answers: { list_instances: MANY, list_instance_mods: [] } },
    async (page) => {
      await openDiscover(page);
      await waitForValue(page, activeName, null, 'Welt 0000', 'first instance as the target');
      assertEqual(await texts(page, '.instance-row .instance-meta').then((m) => m[0]), '🧵 Fabric · 1.21.4', 'meta line');
      const drawn = await page.evaluate(rowCount);
      assert(drawn > 3 && drawn < 40, `rows in the document: ${drawn}`);
      assertEqual(await page.evaluate(asideHints), [], 'no hint beside the rows');
      await screenshot(page, 'discover-5000.png');
      assertEqual(await page.evaluate(() => document.querySelector('.discover-aside').scrollTop), 0, 'the side column at its top, with its heading');

      // scrolled to the end: the last rows, still a few at a time, and a click chooses one
      await page.evaluate(() => {
        const aside = document.querySelector('.discover-aside');
        aside.scrollTop = aside.scrollHeight;
      });
      await page.locator('.instance-row', { hasText: 'Welt 4999' }).click();
      await waitForValue(page, activeName, null, 'Welt 4999', 'the last row chosen');
      assertEqual(await page.evaluate(activeInView), true, 'the last row inside the side column');
      assert((await page.evaluate(rowCount)) < 40, 'rows in the document at the end');

      // opened from the library for an instance far down: its row is drawn and in view
      await page.locator('.nav-btn', { hasText: 'Modpacks' }).click();
      await runPalette(page, 'öffne: welt 3210');
      await page.locator('.page[data-page="library"] .instance-row.active', { hasText: 'Welt 3210' }).waitFor();
      await page.locator('button', { hasText: '+ Hinzufügen' }).first().click();
      await page.locator('.page[data-page="discover"]').waitFor();
      await waitForValue(page, activeName, null, 'Welt 3210', 'target from the library');
      await waitForValue(page, activeInView, null, true, 'the target row inside the side column');
      assert((await page.evaluate(rowCount)) < 40, 'rows in the document around the target');
      await screenshot(page, 'discover-5000-target.png');
    },
  ),

  withCatalogue(
    'at most 12 versions; opened from the library for a vanilla instance',
    { shell: true, answers: { list_instances: [FABRIC, VANILLA], list_instance_mods: [] } },
    async (page) => {
      await openDiscover(page);
      await openCard(page, 'Lithium');
      await waitForValue(page, () => document.querySelectorAll('.modal .mod-version-row').length, null, 12, 'rows shown');
      assertEqual(await page.locator('.modal .mod-card-icon-fallback').textContent(), 'L', 'big icon without an image');
      await page.locator('.modal button', { hasText: 'Schließen' }).click();

      await page.locator('.nav-btn', { hasText: 'Modpacks' }).click();
      await page.locator('.page[data-page="library"] .instance-row', { hasText: 'Vanilla' }).click();
      await page.locator('button', { hasText: '+ Hinzufügen' }).first().click();
      await page.locator('.page[data-page="discover"] .warning-box').waitFor();
      assertEqual(
        await page.locator('.warning-box').textContent(),
        '⚠ Dein Modpack "Vanilla "Pur"" ist Vanilla — stell den Loader auf Fabric um damit Mods geladen werden.',
        'vanilla warning',
      );
      assertEqual(await texts(page, '.instance-row.active .instance-name'), ['Vanilla "Pur"'], 'target from the library');
      assertEqual(await page.locator('.mods-filters select').inputValue(), 'fabric', 'loader filter');
      assertEqual(await page.locator('input[placeholder="MC Version"]').inputValue(), '1.20.1', 'game version');
    },
  ),
];
