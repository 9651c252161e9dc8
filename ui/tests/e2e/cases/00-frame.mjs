// The page frame: demo mode, navigation, palette, themes, player card, update pill, mini-game.
import { DEMO_BADGE, DEMO_UUID, PAGES, NAV_LABELS, assert, assertEqual, waitForValue, expectPage, rootVars, openPalette, runPalette, screenshot } from '../lib.mjs';

/** Each case gets a fresh page; `shell` injects the fake bridge before load. */
export const cases = [
  {
    name: 'demo mode shows the badge and the page frame',
    shell: false,
    async run(page) {
      const badge = page.locator('.demo-badge');
      await badge.waitFor();
      assertEqual(await badge.textContent(), DEMO_BADGE, 'badge text');
      assertEqual(await page.title(), 'Launcher', 'title');
      assertEqual(await page.locator('html').getAttribute('lang'), 'en', 'lang');
      assertEqual(await page.locator('.brand-name').textContent(), 'morva', 'brand name');
      assertEqual(await page.locator('.wm-sub').textContent(), 'launcher · v0.17.3', 'version line');
      const logoWidth = await page.locator('.brand-logo').evaluate(async (img) => {
        await img.decode();
        return img.naturalWidth;
      });
      assertEqual(logoWidth, 64, 'logo width');
      const icon = await page.evaluate(async () => {
        const href = document.querySelector('link[rel=icon]')?.getAttribute('href');
        const res = await fetch(href);
        return [href, res.status, res.headers.get('content-type')];
      });
      assertEqual(icon, ['/favicon.svg', 200, 'image/svg+xml'], 'favicon');
      assertEqual(await page.locator('.update-pill').count(), 0, 'update pill while up to date');
    },
  },
  {
    name: 'demo mode answers commands from the demo backend and refuses events',
    shell: false,
    async run(page) {
      const result = await page.evaluate(async () => {
        const { launcherApi, listenEvent, openInBrowser, isDemoMode } = window.__morva;
        const started = performance.now();
        const instances = await launcherApi.listInstances();
        const waited = performance.now() - started;
        const copy = await launcherApi.duplicateInstance('missing');
        const events = await listenEvent('game:log', () => undefined).then(
          () => 'subscribed',
          () => 'refused',
        );
        const open = await openInBrowser('https://morva.art').then(
          () => 'opened',
          () => 'refused',
        );
        return { isDemoMode, ids: instances.map((i) => i.id), waited, copy: [copy.id, copy.name], events, open };
      });
      assertEqual(result.isDemoMode, true, 'demo flag');
      assertEqual(result.ids, ['demo-morva', 'demo-kreativ'], 'demo instances');
      assert(result.waited >= 145, `demo answered after ${result.waited} ms`);
      assertEqual(result.copy, ['demo-1', 'Instanz (Kopie)'], 'duplicate of an unknown id');
      assertEqual(result.events, 'refused', 'event subscription');
      assertEqual(result.open, 'refused', 'openInBrowser');
    },
  },
  {
    name: 'with the native bridge there is no badge and commands go to it',
    shell: true,
    async run(page) {
      await page.locator('.brand-name').waitFor();
      assertEqual(await page.locator('.demo-badge').count(), 0, 'badges');
      const calls = await page.evaluate(async () => {
        const { launcherApi, isDemoMode } = window.__morva;
        await launcherApi.launchInstance('i1');
        await launcherApi.launchInstance('i1', { host: 'play.morva.art', port: 25565 });
        await launcherApi.tuningInstallHardcore();
        await window.__morva.openInBrowser('https://morva.art/team');
        // leave out the start-up calls of the shell and of the home page
        const own = new Set(['list_accounts', 'check_update', 'list_instances']);
        const calls = window.__fakeIpc.calls.filter((c) => !own.has(c.command));
        return { isDemoMode, calls, opened: window.__fakeIpc.opened };
      });
      assertEqual(calls.isDemoMode, false, 'demo flag');
      assertEqual(
        calls.calls,
        [
          { command: 'launch_instance', args: { instanceId: 'i1' } },
          {
            command: 'launch_instance',
            args: { instanceId: 'i1', server: { host: 'play.morva.art', port: 25565 } },
          },
          { command: 'tuning_install_hardcore', args: {} },
        ],
        'commands sent',
      );
      assertEqual(calls.opened, ['https://morva.art/team'], 'URLs opened');
    },
  },
  {
    name: 'invoke errors arrive as plain strings',
    shell: true,
    async run(page) {
      const reasons = await page.evaluate(async () => {
        const { launcherApi } = window.__morva;
        const reason = (p) => p.then(() => ['resolved'], (r) => [typeof r, r]);
        return [
          await reason(launcherApi.deleteInstance('abc')),
          await reason(launcherApi.skinUpload('u1', 'slim', '....')),
        ];
      });
      assertEqual(
        reasons,
        [
          ['string', 'instance not found: abc'],
          ['string', 'bad base64: Invalid byte 46'],
        ],
        'rejections',
      );
    },
  },
  {
    name: 'events reach listenEvent handlers until unsubscribed',
    shell: true,
    async run(page) {
      const seen = await page.evaluate(async () => {
        const { listenEvent } = window.__morva;
        const fake = window.__fakeIpc;
        const got = [];
        const unsubscribe = await listenEvent('game:log', (e) => got.push(e));
        fake.emit('game:log', { instance_id: 'i1', stream: 'stdout', line: 'Hallo' });
        fake.emit('game:exit', { instance_id: 'i1', code: 0 });
        unsubscribe();
        fake.emit('game:log', { instance_id: 'i1', stream: 'stderr', line: 'zu spät' });
        return { got, unlistens: fake.unlistens };
      });
      assertEqual(
        seen.got,
        [{ event: 'game:log', payload: { instance_id: 'i1', stream: 'stdout', line: 'Hallo' } }],
        'events received',
      );
      assertEqual(seen.unlistens, 1, 'native unlisten calls');
    },
  },
  {
    name: 'unsubscribing before the subscription completes still unsubscribes',
    shell: true,
    async run(page) {
      const outcome = await page.evaluate(async () => {
        const { listenEvent } = window.__morva;
        const fake = window.__fakeIpc;
        fake.holdListen = true;
        const got = [];
        const early = listenEvent('install:progress', (e) => got.push(e));
        early.unsubscribe();
        const viaPromise = listenEvent('install:progress', (e) => got.push(e));
        const left = viaPromise.then((unsubscribe) => unsubscribe());
        const before = fake.unlistens;
        fake.releaseListen();
        await early;
        await left;
        fake.emit('install:progress', { instance_id: 'i1', stage: 'assets', current: 1, total: 2 });
        return { before, after: fake.unlistens, got, left: fake.handlers.get('install:progress').size };
      });
      assertEqual(outcome.before, 0, 'unlisten calls before the subscriptions were made');
      assertEqual(outcome.after, 2, 'unlisten calls after');
      assertEqual(outcome.left, 0, 'handlers still registered');
      assertEqual(outcome.got, [], 'events received');
    },
  },
  {
    name: 'the sidebar lists the ten pages and a click switches to each',
    shell: false,
    async run(page) {
      await page.locator('.nav-btn').first().waitFor();
      assertEqual(await page.locator('.nav-btn .nav-label').allTextContents(), NAV_LABELS, 'navigation');
      await expectPage(page, 'home', 'start page');
      assertEqual(await page.locator('.content .page').count(), 1, 'pages shown');
      for (const [i, id] of [...PAGES.entries()].reverse()) {
        await page.locator('.nav-btn').nth(i).click();
        await expectPage(page, id, `after clicking ${NAV_LABELS[i]}`);
      }
      const accent = await page
        .locator('.nav-btn')
        .nth(3)
        .evaluate((el) => el.style.getPropertyValue('--nav-accent'));
      assertEqual(accent, '#2fd17b', 'server button accent');
      await page.locator('.account-tag .username').waitFor();
      assertEqual(await page.locator('.account-tag .username').textContent(), 'DemoSpieler', 'account tag');
      await page.locator('.player-skin').evaluate((img) => img.decode());
      await screenshot(page, 'frame-morva.png');
    },
  },
  {
    name: 'number keys switch pages, except while typing or with Alt',
    shell: false,
    async run(page) {
      await page.locator('.nav-btn').first().waitFor();
      for (const [i, id] of PAGES.entries()) {
        const key = String((i + 1) % 10);
        await page.keyboard.press(key);
        await expectPage(page, id, `key ${key}`);
        if (id === 'discover') {
          // the search field takes the focus: a digit typed there stays text
          await page.locator('.discover-page input, [data-page=discover] input').first().waitFor();
          await waitForValue(page, () => document.activeElement?.tagName ?? '', null, 'INPUT', 'search focus');
          await page.keyboard.press('7');
          await expectPage(page, 'discover', 'a digit typed into the search');
        }
        // the next key reaches the page, not a field the page focused
        await page.evaluate(() => (document.activeElement instanceof HTMLElement ? document.activeElement.blur() : undefined));
      }
      await page.keyboard.press('Alt+3');
      await page.keyboard.press('4');
      await expectPage(page, 'server', 'Alt+3 then 4');
      await openPalette(page);
      await page.keyboard.type('5');
      assertEqual(await page.locator('.palette-input').inputValue(), '5', 'typed into the palette');
      await page.keyboard.press('Control+Shift+K');
      await page.locator('.palette').waitFor({ state: 'detached' });
      await expectPage(page, 'server', 'typing 5 into the palette');
      await page.keyboard.press('Control+K');
      await page.locator('.palette').waitFor();
      await page.keyboard.press('Control+k');
      await page.locator('.palette').waitFor({ state: 'detached' });
    },
  },
  {
    name: 'the palette filters, walks with the arrow keys and runs its rows',
    shell: false,
    async run(page) {
      await page.locator('.nav-btn').first().waitFor();
      await openPalette(page);
      await waitForValue(page, () => document.querySelectorAll('.palette-item').length, null, 12, 'rows for an empty query');
      assertEqual(await page.locator('.palette-item.active .palette-label').textContent(), '🏠 Gehe zu: Home', 'first row selected');

      await page.keyboard.type('fabric');
      // The instances arrive from the backend after the palette opened: wait for their rows.
      const paletteRows = () =>
        [...document.querySelectorAll('.palette-item')].map((r) => [
          r.querySelector('.palette-label')?.textContent,
          r.querySelector('.palette-hint')?.textContent,
        ]);
      await waitForValue(page, paletteRows, null, [['▶ Starte: Morva Server', '🧵 Fabric · 1.21.4']], 'rows for "fabric"');

      await page.locator('.palette-input').fill('zzz');
      assertEqual(await page.locator('.palette-empty').textContent(), 'Nichts gefunden 🤷', 'empty text');
      await page.keyboard.press('Enter');
      assertEqual(await page.locator('.palette').count(), 1, 'palette after Enter on no rows');

      await page.locator('.palette-input').fill('gehe zu');
      assertEqual(await page.locator('.palette-item').count(), 10, 'page rows');
      for (const key of ['ArrowUp', 'ArrowDown', 'ArrowDown']) await page.keyboard.press(key);
      assertEqual(await page.locator('.palette-item.active .palette-label').textContent(), '🧭 Gehe zu: Entdecken', 'selection');
      await page.keyboard.press('Enter');
      await page.locator('.palette').waitFor({ state: 'detached' });
      await expectPage(page, 'discover', 'Enter on the third row');

      await openPalette(page);
      assertEqual(await page.locator('.palette-input').inputValue(), '', 'query after reopening');
      await page.keyboard.type('öffne: kreativ');
      await page.locator('.palette-item').first().click();
      await page.locator('.palette').waitFor({ state: 'detached' });
      await expectPage(page, 'library', 'clicked open row');

      await openPalette(page);
      await page.keyboard.press('Escape');
      await page.locator('.palette').waitFor({ state: 'detached' });
      await openPalette(page);
      await page.mouse.click(10, 10);
      await page.locator('.palette').waitFor({ state: 'detached' });
      await expectPage(page, 'library', 'after closing without a choice');
    },
  },
  {
    name: 'theme and accent chosen in the palette survive a reload',
    shell: false,
    async run(page) {
      const names = ['--bg', '--bg-2', '--text', '--sidebar-top', '--accent', '--accent-2', '--accent-hi', '--accent-dim', '--accent-glow'];
      const look = () =>
        page.evaluate(() => ({
          content: getComputedStyle(document.querySelector('.content')).backgroundColor,
          sidebar: getComputedStyle(document.querySelector('.sidebar')).backgroundImage,
          accent: getComputedStyle(document.documentElement).getPropertyValue('--accent').trim(),
          stored: [localStorage.getItem('morva-theme'), localStorage.getItem('morva-accent')],
        }));
      const sidebar = 'linear-gradient(rgb(24, 16, 52), rgb(13, 9, 36))';

      await page.locator('.nav-btn').first().waitFor();
      assertEqual(await look(), { content: 'rgb(12, 8, 32)', sidebar, accent: '#b79bff', stored: [null, null] }, 'default look');

      await runPalette(page, 'theme: 🌊');
      await runPalette(page, 'farbe: pink');
      const ozean = {
        '--bg': '#061222',
        '--bg-2': '#0a1c33',
        '--text': '#e6f1ff',
        '--sidebar-top': 'rgba(10, 28, 51, 0.7)',
        '--accent': '#ff5d8f',
        '--accent-2': '#ff86ab',
        '--accent-hi': '#ffaec7',
        '--accent-dim': 'rgba(255, 93, 143, 0.16)',
        '--accent-glow': 'rgba(255, 93, 143, 0.45)',
      };
      const ozeanLook = { content: 'rgb(6, 18, 34)', sidebar, accent: '#ff5d8f', stored: ['ozean', 'pink'] };
      assertEqual(await page.evaluate(rootVars, names), ozean, 'root variables');
      assertEqual(await look(), ozeanLook, 'look after choosing');

      await page.reload();
      await page.locator('.nav-btn').first().waitFor();
      assertEqual(await page.evaluate(rootVars, names), ozean, 'root variables after reload');
      assertEqual(await look(), ozeanLook, 'look after reload');
      await page.locator('.player-skin').evaluate((img) => img.decode());
      await screenshot(page, 'frame-ozean.png');

      await runPalette(page, 'theme: 💜');
      const left = await page.evaluate(() => document.documentElement.getAttribute('style') ?? '');
      assert(!left.includes('--bg') && !left.includes('--sidebar'), `theme variables left on the root: ${left}`);
      assertEqual((await look()).content, 'rgb(12, 8, 32)', 'content colour back on morva');
    },
  },
  {
    name: 'the player card shows the rank from ranks.json',
    shell: false,
    async run(page, served) {
      const rank = page.locator('.player-card .player-rank');
      await rank.waitFor();
      assertEqual(await rank.textContent(), 'Owner', 'rank of an "admin" entry');
      assertEqual(await page.locator('.player-name').textContent(), 'DemoSpieler', 'name');
      const card = await page.locator('.player-card').evaluate((el) => [
        el.style.getPropertyValue('--rank-color'),
        el.style.getPropertyValue('--rank-glow'),
      ]);
      assertEqual(card, ['#ff5d8f', 'rgba(255, 93, 143, 0.5)'], 'rank colours');
      const skin = await page.locator('.player-skin').evaluate(async (img) => {
        await img.decode();
        return [new URL(img.src).pathname, img.alt, img.naturalWidth];
      });
      assertEqual(skin, ['/body/DemoSpieler/300', 'DemoSpieler', 16], 'body render');
      assert(served.some((u) => u.endsWith('/ranks.json')), `rank list not requested: ${served.join(', ')}`);
      assert(served.includes(`https://mc-heads.net/avatar/${DEMO_UUID}/40`), 'account tag avatar not requested');
    },
  },
  {
    name: 'outside names stay text, are encoded in image addresses and fall back to the uuid',
    shell: true,
    answers: {
      list_accounts: {
        accounts: [{ uuid: 'C0FFEE00-1111-4222-8333-944455556666', username: '<img src=x onerror=alert(1)> Ü/?' }],
        active_uuid: 'C0FFEE00-1111-4222-8333-944455556666',
      },
    },
    async respond(url) {
      // the body render by name is missing; by uuid it exists
      if (url.pathname.startsWith('/body/%3C')) return { status: 404 };
      return undefined;
    },
    async run(page, served) {
      const name = '<img src=x onerror=alert(1)> Ü/?';
      await page.locator('.player-card .player-rank').waitFor();
      assertEqual(await page.locator('.player-rank').textContent(), '<b>neu</b>', 'unknown rank shown as its text');
      assertEqual(await page.locator('.player-name').textContent(), name, 'name as text');
      assertEqual(await page.locator('.account-tag .username').textContent(), name, 'account tag name as text');
      assertEqual(await page.locator('.player-card img, .account-tag img').count(), 2, 'images in card and tag');
      const color = await page.locator('.player-card').evaluate((el) => el.style.getPropertyValue('--rank-color'));
      assertEqual(color, '#8a90a4', 'fallback rank colour');
      await waitForValue(
        page,
        () => new URL(document.querySelector('.player-skin').src).pathname,
        null,
        '/body/C0FFEE00-1111-4222-8333-944455556666/300',
        'body render after the failed one',
      );
      const byName = '/body/%3Cimg%20src%3Dx%20onerror%3Dalert(1)%3E%20%C3%9C%2F%3F/300';
      assert(served.some((u) => new URL(u).pathname === byName), `no request for ${byName}: ${served.join(', ')}`);
    },
  },
  {
    name: 'the update pill offers, downloads with progress and reports a failure',
    shell: true,
    answers: {
      check_update: {
        current_version: '0.17.3',
        latest_version: '0.18.0',
        download_url: 'https://dl.morva.art/morva-launcher-0.18.0',
        notes: '<b>Neu</b>: schneller',
        update_available: true,
      },
    },
    async run(page) {
      const pill = page.locator('.update-pill');
      await pill.waitFor();
      assertEqual(await pill.textContent(), '↓Update 0.18.0', 'offer');
      assertEqual(await pill.getAttribute('title'), '<b>Neu</b>: schneller', 'notes as tooltip');
      await pill.click();
      await page.locator('.update-pill.downloading').waitFor();
      assertEqual(await pill.textContent(), 'Lädt ...', 'unknown size');
      assert(await pill.isDisabled(), 'pill enabled while downloading');
      const applied = await page.evaluate(() => window.__fakeIpc.calls.filter((c) => c.command === 'apply_update'));
      assertEqual(applied, [{ command: 'apply_update', args: { url: 'https://dl.morva.art/morva-launcher-0.18.0' } }], 'apply call');

      for (const [done, total, text] of [[512, 1024, 'Lädt 50%'], [1023, 1024, 'Lädt 100%'], [5, 0, 'Lädt ...']]) {
        await page.evaluate(([d, t]) => window.__fakeIpc.emit('update:progress', ['morva-launcher', d, t]), [done, total]);
        await waitForValue(page, () => document.querySelector('.update-pill')?.textContent, null, text, `progress ${done}/${total}`);
      }

      await page.evaluate(() => window.__fakeIpc.apply.reject('http: 404 Not Found'));
      await page.locator('.update-pill.error').waitFor();
      assertEqual(await pill.textContent(), '⚠ Update fehlgeschlagen', 'failure');
      await pill.click();
      await pill.waitFor({ state: 'detached' });
    },
  },
  {
    name: 'seven quick clicks on the brand open the mini-game',
    shell: false,
    async run(page) {
      const brand = page.locator('.brand');
      for (let i = 0; i < 6; i += 1) await brand.click();
      assertEqual(await page.locator('.creeper-game').count(), 0, 'game after six clicks');
      await brand.click();
      await page.locator('.creeper-game').waitFor();
      assertEqual(await page.locator('.cg-stats').textContent(), '⏱️ 30s💥 0🏆 0', 'stats before a game');
      await page.getByRole('button', { name: "▶ Los geht's!" }).click();
      const creeper = page.getByRole('button', { name: 'Creeper', exact: true }).last();
      await creeper.waitFor();
      await creeper.dispatchEvent('pointerdown');
      await waitForValue(page, () => document.querySelector('.cg-stats span:nth-child(2)')?.textContent, null, '💥 1', 'score');
      await page.getByRole('button', { name: 'Schließen' }).click();
      await page.locator('.creeper-game').waitFor({ state: 'detached' });
      await brand.click();
      assertEqual(await page.locator('.creeper-game').count(), 0, 'game after one more click');
    },
  },
];
