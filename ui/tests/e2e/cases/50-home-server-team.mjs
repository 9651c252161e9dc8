// Home, Server and Team pages against the fake bridge, with the status service, the catalogue,
// the rank list and the avatars answered from fixtures, on a fixed clock in Europe/Berlin.
import { assert, assertEqual, screenshot, waitForValue, instance } from '../lib.mjs';

const JSON_HEADERS = { 'Content-Type': 'application/json' };
const json = (value, status = 200) => ({ status, headers: JSON_HEADERS, body: JSON.stringify(value) });
const ACCOUNTS = { accounts: [{ uuid: 'u-1', username: 'Alex' }], active_uuid: 'u-1' };
const NOW = '2026-01-18T08:30:00Z'; // 09:30 in Berlin

const pack = (project_id, version_id, name) => ({ project_id, version_id, version_number: '1.0.0', name, icon_url: null });
const INSTANCES = [
  instance('i-alpha', 'Alpha', { last_played: '2026-01-17T20:00:00Z', modpack: pack('proj-a', 'va1', 'Alpha Pack') }),
  instance('i-beta', 'Beta', { loader: 'vanilla', last_played: '2026-01-18T07:00:00Z' }),
  instance('i-gamma', 'Gamma', { modpack: pack('proj-g', 'vg2', 'Gamma Pack') }),
];

const players = (n) =>
  Array.from({ length: n }, (_, i) => ({ uuid: `p-${i}`, name_clean: i === 1 ? '<img src=x onerror=alert(1)>' : `Spieler${i}` }));
const ONLINE = {
  online: true,
  host: 'evil.example', // never joined: the page keeps to its own server
  port: 1234,
  motd: { clean: ['Willkommen auf <b>Morva</b>', 'Zeile zwei'] },
  version: { name_clean: '1.21.4' },
  players: { online: 8, max: 100, list: players(8) },
};

const TIPS = {
  0: 'Drück F4 im Spiel, um dein HUD vom Morva Client zu verschieben.',
  1: 'Halte C gedrückt, um zu zoomen — wie mit einem Fernrohr!',
  2: 'Mit Rechtsshift öffnest du die Morva-Client-Einstellungen im Spiel.',
  17: 'Mit einem Boot kannst du Tiere einfangen und transportieren. ⛵',
};

/** Answers the status service from `status` (a value, or a function of the request count). */
function services(status, versions = {}) {
  const seen = { status: 0 };
  return {
    seen,
    respond(url) {
      if (url.hostname === 'api.mcstatus.io') {
        assertEqual(url.pathname + url.search, '/v2/status/java/play.morva.art?query=false', 'status request');
        seen.status += 1;
        const answer = typeof status === 'function' ? status(seen.status) : status;
        return answer.status ? answer : json(answer);
      }
      if (url.hostname === 'api.modrinth.com') {
        const m = /^\/v2\/project\/([^/]+)\/version$/.exec(url.pathname);
        if (m && versions[m[1]]) return json(versions[m[1]]);
        return json({ error: 'not_found' }, 404);
      }
      return undefined;
    },
  };
}

/** Europe/Berlin and a clock started at `iso`, then a fresh load; `storage` seeds local storage first. */
async function fixTime(page, iso, storage = {}, svc = null) {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Emulation.setTimezoneOverride', { timezoneId: 'Europe/Berlin' });
  await page.evaluate((items) => {
    for (const [k, v] of Object.entries(items)) localStorage.setItem(k, JSON.stringify(v));
  }, storage);
  await page.clock.install({ time: new Date(iso) });
  // count only what the reloaded page asks for
  if (svc) svc.seen.status = 0;
  await page.reload();
}

const texts = (page, selector) => page.locator(selector).allTextContents();
const launches = () => window.__fakeIpc.calls.filter((c) => c.command === 'launch_instance').map((c) => c.args);

async function openServerPage(page) {
  await page.locator('.nav-btn').first().waitFor();
  await page.keyboard.press('4');
  await page.locator('.server-page').waitFor();
}

const greetingCases = [
  ['2025-12-31T23:30:00Z', 'Noch wach, Alex! 🌙', 1],
  ['2026-01-18T08:30:00Z', 'Guten Morgen, Alex! ☀️', 0],
  ['2026-01-18T16:59:00Z', 'Hey, Alex! 👋', 0],
  ['2026-01-18T17:00:00Z', 'Guten Abend, Alex! 🌆', 0],
  ['2026-01-17T23:59:00Z', 'Noch wach, Alex! 🌙', 0],
  ['2026-01-17T22:59:00Z', 'Gute Nacht, Alex! 🌙', 17],
  ['2026-01-18T03:59:00Z', 'Noch wach, Alex! 🌙', 0],
  ['2026-01-18T04:00:00Z', 'Guten Morgen, Alex! ☀️', 0],
  ['2026-01-18T10:00:00Z', 'Hey, Alex! 👋', 0],
  ['2026-07-01T20:30:00Z', 'Gute Nacht, Alex! 🌙', 2], // 182 whole days across the summer-time change
].map(([iso, title, tip]) => {
  const svc = services({ online: false });
  return {
    name: `home greets and picks the tip for ${iso} in Berlin`,
    shell: true,
    answers: { list_accounts: ACCOUNTS },
    respond: svc.respond,
    async run(page) {
      await fixTime(page, iso);
      await page.locator('.hero-xl-title').waitFor();
      await waitForValue(page, () => document.querySelector('.hero-xl-title')?.textContent, null, title, 'greeting');
      const tips = await page.evaluate(() => document.querySelector('.tip-text')?.textContent);
      assertEqual(tips, TIPS[tip], 'tip of the day');
      assertEqual(await page.locator('.tip-label').textContent(), 'Tipp des Tages', 'tip label');
    },
  };
});

export const cases = [
  ...greetingCases,
  (() => {
    const svc = services(ONLINE, { 'proj-a': [{ id: 'va2', version_number: '1.1.0' }], 'proj-g': [{ id: 'vg2', version_number: '2.0' }] });
    return {
      name: 'home online: widget, news, favourites, recent cards and one-click play on the own server',
      shell: true,
      answers: { list_accounts: ACCOUNTS, list_instances: INSTANCES },
      respond: svc.respond,
      async run(page) {
        await fixTime(page, NOW, {
          'morva-favorites': ['i-gamma'],
          'morva-playstats': { 'i-alpha': { launches: 3, minutes: 95 } },
          'morva-emojis': { 'i-gamma': '🔥' },
        });
        await page.locator('.server-widget').waitFor();
        await page.locator('.news-row').waitFor();
        assertEqual(
          await page.locator('.hero-xl-sub').textContent(),
          'play.morva.art ist online — 8 Spieler warten auf dich!',
          'subtitle',
        );
        assertEqual(await page.locator('.hero-xl-avatar').getAttribute('src'), 'https://mc-heads.net/avatar/u-1/96', 'avatar');
        assertEqual(await texts(page, '.sw-name, .sw-info, .sw-head-more, .sw-go'), ['play.morva.art', '8 Spieler online', '+3', 'Zum Server →'], 'widget');
        assertEqual(await page.locator('.sw-head').count(), 5, 'widget heads');
        assertEqual(await page.locator('.sw-head').nth(1).getAttribute('alt'), '<img src=x onerror=alert(1)>', 'name as text');
        assertEqual(await texts(page, '.news-row'), ['Update für Alpha Pack1.0.0 → 1.1.0Öffnen'], 'news');
        const sections = await page.evaluate(() =>
          [...document.querySelectorAll('.home-page h2.section-h')].map((h) => [
            h.textContent,
            [...h.parentElement.querySelectorAll('.recent-card')].map((c) => [
              c.querySelector('.recent-card-art').textContent,
              c.querySelector('.recent-card-name').textContent,
              [...c.querySelectorAll('.hint')].map((x) => x.textContent),
              c.style.getPropertyValue('--card-color'),
            ]),
          ]),
        );
        assertEqual(
          sections,
          [
            ['⭐ Favoriten', [['🔥', 'Gamma', ['🧵 Fabric · MC 1.21.4'], '#06b6d4']]],
            [
              'Zuletzt gespielt',
              [
                ['B', 'Beta', ['🍦 Vanilla · MC 1.21.4', 'vor 1 h'], '#ff5d8f'],
                ['A', 'Alpha', ['🧵 Fabric · MC 1.21.4 · ⏱️ 1.6 h', 'vor 12 h'], '#f5a93b'],
              ],
            ],
          ],
          'instance cards',
        );
        const play = page.locator('.hero-play');
        assertEqual(await play.getAttribute('title'), 'Startet "Beta" und joint direkt auf play.morva.art', 'play tooltip');
        assertEqual(await play.textContent(), '▶ SPIELEN', 'play label');
        await screenshot(page, 'pages-home.png');
        await play.click();
        await waitForValue(page, () => document.querySelector('.hero-play')?.textContent, null, '✓ Gestartet', 'after launch');
        assertEqual(await page.evaluate(launches), [{ instanceId: 'i-beta', server: { host: 'play.morva.art', port: 25565 } }], 'launch');
        const stats = await page.evaluate(() => JSON.parse(localStorage.getItem('morva-playstats'))['i-beta'].launches);
        assertEqual(stats, 1, 'launch recorded');
        await page.clock.runFor(4000);
        await waitForValue(page, () => document.querySelector('.hero-play')?.textContent, null, '▶ SPIELEN', 'back to idle');
        await page.locator('.sw-main').click();
        await page.locator('.server-page').waitFor();
      },
    };
  })(),
  ...[
    ['status service fails', { status: 503, headers: JSON_HEADERS, body: '{}' }, null],
    ['server offline', { online: false }, 'Offline'],
  ].map(([what, status, info]) => {
    const svc = services(status);
    return {
      name: `home with ${what}: no play button, plain subtitle`,
      shell: true,
      answers: { list_instances: INSTANCES, launch_instance: { $fn: '() => Promise.reject("no account selected")' } },
      respond: svc.respond,
      async run(page) {
        await fixTime(page, NOW, {}, svc);
        await page.locator('.recent-card').first().waitFor();
        await waitForValue(page, () => document.querySelectorAll('.sw-info').length > 0 || null, null, info ? true : null, 'widget');
        assertEqual(await texts(page, '.sw-info'), info ? [info] : [], 'widget state');
        assertEqual(await page.locator('.hero-play').count(), 0, 'play button');
        assertEqual(await page.locator('.hero-xl-title').textContent(), 'Guten Morgen! ☀️', 'greeting without account');
        assertEqual(await page.locator('.hero-xl-sub').textContent(), 'Such Mods, installier Modpacks oder spring direkt rein.', 'subtitle');
        assertEqual(svc.seen.status, 1, 'status requested once');
      },
    };
  }),
  (() => {
    const svc = services(ONLINE);
    return {
      name: 'home: a failed launch shows the error mark for four seconds; no instances shows the empty hint',
      shell: true,
      answers: { list_instances: [INSTANCES[2]], launch_instance: { $fn: '() => Promise.reject("no account selected")' } },
      respond: svc.respond,
      async run(page) {
        await fixTime(page, NOW);
        await page.locator('.hero-play').click();
        await waitForValue(page, () => document.querySelector('.hero-play')?.textContent, null, '✗ Fehler', 'failed launch');
        assertEqual(await page.evaluate(launches), [{ instanceId: 'i-gamma', server: { host: 'play.morva.art', port: 25565 } }], 'first instance as target');
        assertEqual(await texts(page, '.empty-state'), ['Noch nichts gespielt.Erstes Modpack erstellen'], 'nothing played');
        await page.clock.runFor(4000);
        await waitForValue(page, () => document.querySelector('.hero-play')?.textContent, null, '▶ SPIELEN', 'idle again');
      },
    };
  })(),
  (() => {
    // request 1 is the home page's, 2 the server page's first poll, 3 the poll 30 s later
    const svc = services((n) => (n === 3 ? { status: 503, headers: JSON_HEADERS, body: '{}' } : ONLINE));
    const now = Date.parse(NOW);
    return {
      name: 'server page: status, MOTD, join on the own server, history chart, polling and error box',
      shell: true,
      answers: { list_instances: INSTANCES },
      respond: svc.respond,
      async run(page) {
        await fixTime(page, NOW, {
          'morva-player-history': [
            { t: now - 400_000, n: 2 },
            { t: now - 200_000, n: 4 },
          ],
        }, svc);
        await openServerPage(page);
        await page.locator('.status-pill.online').waitFor();
        assertEqual(await texts(page, '.server-banner-name, .status-pill'), ['play.morva.art', '● Online'], 'banner');
        assertEqual(await page.locator('.server-motd').innerText(), 'Willkommen auf <b>Morva</b>\nZeile zwei', 'MOTD lines as text');
        assertEqual(await page.locator('.server-banner-icon.placeholder').textContent(), 'M', 'icon placeholder');
        const meta = await page.locator('.server-banner-body .server-banner-row').nth(1).innerText();
        assert(meta.includes('MC 1.21.4') && meta.includes('8 / 100 Spieler'), `meta row: ${meta}`);
        assertEqual(await page.locator('.join-picker-name').textContent(), 'Beta', 'newest played selected');
        assertEqual(await page.locator('.online-grid .online-chip').count(), 8, 'player chips');
        assertEqual(await page.locator('.card h2', { hasText: 'Online Spieler' }).textContent(), 'Online Spieler (8)', 'players title');
        const chip = page.locator('.online-chip').nth(1);
        assertEqual(
          [await chip.getAttribute('href'), await chip.getAttribute('rel'), await chip.textContent()],
          ['https://namemc.com/profile/p-1', 'noreferrer noopener', '<img src=x onerror=alert(1)>'],
          'chip',
        );
        const chart = () => [
          document.querySelector('.sparkline-line')?.getAttribute('d'),
          document.querySelector('.sparkline-area')?.getAttribute('d'),
          document.querySelector('.sparkline-legend')?.textContent,
        ];
        await waitForValue(
          page,
          chart,
          null,
          ['M6.0,57.0 L300.0,40.0 L594.0,6.0', 'M6.0,57.0 L300.0,40.0 L594.0,6.0 L594.0,74 L6,74 Z', 'Max: 8Jetzt: 8'],
          'sparkline',
        );
        await screenshot(page, 'pages-server.png');

        // the picker offers every instance; the join goes to the configured server on 25565
        await page.locator('.join-picker-btn').click();
        assertEqual(await texts(page, '.join-picker-item-name'), ['Alpha', 'Beta', 'Gamma'], 'picker');
        await page.locator('.join-picker-item', { hasText: 'Alpha' }).click();
        assertEqual(await page.locator('.join-picker-menu').count(), 0, 'menu closed');
        await page.locator('.join-btn').click();
        await waitForValue(page, () => document.querySelector('.join-btn')?.textContent, null, '✓ Gestartet', 'joined');
        assertEqual(await page.evaluate(launches), [{ instanceId: 'i-alpha', server: { host: 'play.morva.art', port: 25565 } }], 'join target');
        await page.clock.runFor(4000);
        await waitForValue(page, () => document.querySelector('.join-btn')?.textContent, null, '🚀 Direkt beitreten', 'idle after join');

        // the poll 30 s later fails: error box, last status kept; the next one clears it
        await page.clock.runFor(26_000);
        await page.locator('.error-box').waitFor();
        assertEqual(await page.locator('.error-box').textContent(), 'Konnte Server-Status nicht abrufen: Service Unavailable', 'error box');
        assertEqual(await texts(page, '.status-pill'), ['● Online'], 'last status kept');
        await page.clock.runFor(30_000);
        await page.locator('.error-box').waitFor({ state: 'detached' });
        assertEqual(svc.seen.status, 4, 'home request and three polls');
        const history = await page.evaluate(() => JSON.parse(localStorage.getItem('morva-player-history')).length);
        assertEqual(history, 3, 'no sample within two minutes');
      },
    };
  })(),
  ...[
    ['offline', { online: false }, '● Offline', true, []],
    ['online with a hidden list', { online: true, players: { online: 4, max: 20 } }, '● Online', false, ['Online Spieler (4)Server zeigt keine Spielerliste (vermutlich versteckt).']],
  ].map(([what, status, pill, disabled, cards]) => {
    const svc = services(status);
    return {
      name: `server page ${what}`,
      shell: true,
      answers: { list_instances: [INSTANCES[0]] },
      respond: svc.respond,
      async run(page) {
        await fixTime(page, NOW);
        await openServerPage(page);
        await page.locator('.status-pill:not(.loading)').waitFor();
        assertEqual(await texts(page, '.status-pill'), [pill], 'pill');
        await page.locator('.join-picker-name', { hasText: 'Alpha' }).waitFor();
        assertEqual(await page.locator('.join-btn').isDisabled(), disabled, 'join disabled');
        assertEqual(await page.locator('.join-picker-btn').isDisabled(), true, 'picker with one instance');
        assertEqual(await page.locator('.join-picker-caret').count(), 0, 'no caret');
        assertEqual(await texts(page, '.server-page section.card'), cards, 'player cards');
        const history = await page.evaluate(() => localStorage.getItem('morva-player-history'));
        assertEqual(history !== null, status.online, 'history recorded only while online');
      },
    };
  }),
  (() => {
    const svc = services(ONLINE);
    return {
      name: 'server page: a failed join shows the backend text; copy marks for 1.5 s; no instances shows the hint',
      shell: true,
      answers: { list_instances: [INSTANCES[1]], launch_instance: { $fn: '() => Promise.reject("no account selected")' } },
      respond: svc.respond,
      async run(page) {
        await fixTime(page, NOW);
        await openServerPage(page);
        await page.evaluate(() => {
          navigator.clipboard.writeText = async (text) => {
            window.__copied = text;
          };
        });
        await page.locator('.join-btn:not([disabled])').click();
        await page.locator('.join-error').waitFor();
        assertEqual(await page.locator('.join-error').textContent(), 'no account selected', 'join error');
        assertEqual(await page.locator('.join-btn').textContent(), '🚀 Direkt beitreten', 'join label after failure');
        assertEqual(await page.locator('.join-btn').isDisabled(), false, 'join enabled again');
        await page.locator('.copy-ip').click();
        await waitForValue(page, () => document.querySelector('.copy-indicator')?.textContent, null, '✓ kopiert', 'copied');
        assertEqual(await page.evaluate(() => window.__copied), 'play.morva.art', 'clipboard');
        await page.clock.runFor(1500);
        await waitForValue(page, () => document.querySelector('.copy-indicator')?.textContent, null, 'kopieren', 'mark reset');
        await page.locator('.btn.ghost', { hasText: '🌐' }).click();
        assertEqual(await page.evaluate(() => window.__fakeIpc.opened), ['https://morva.art'], 'website opened');
      },
    };
  })(),
  {
    name: 'server page without instances',
    shell: true,
    respond: services({ online: false }).respond,
    async run(page) {
      await openServerPage(page);
      await page.locator('.server-banner-join .hint').waitFor();
      assertEqual(await page.locator('.server-banner-join').innerText(), 'Kein Modpack vorhanden.\nErstell erst eins in der Bibliothek.', 'hint');
    },
  },
  {
    name: 'team page groups the rank list by priority with admins as owners',
    shell: true,
    respond(url) {
      if (url.hostname === 'api.mcstatus.io') return json({ online: false });
      if (url.pathname === '/ranks.json') {
        return json({
          ranks: {},
          players: [
            { uuid: 'g-1', username: 'gast', rank: 'guest' },
            { uuid: 'o-1', username: 'zora', rank: 'owner' },
            { uuid: 'x/1', username: '<b>neu</b>', rank: 'builder' },
            { uuid: 'a-1', username: 'Anna', rank: 'admin' },
            { uuid: 'm-1', username: 'mo', rank: 'mod' },
            { uuid: 'y-1', username: 'yuki', rank: 'zz' },
          ],
        });
      }
      return undefined;
    },
    async run(page) {
      await page.locator('.nav-btn').first().waitFor();
      await page.keyboard.press('6');
      await page.locator('.rank-group').first().waitFor();
      assertEqual(await page.locator('.team-page .page-header .hint').textContent(), 'Spieler mit Rang auf dem Morva-Server · 6 Mitglieder', 'hint');
      const groups = await page.evaluate(() =>
        [...document.querySelectorAll('.rank-group')].map((g) => [
          g.querySelector('.rank-pill').textContent,
          g.querySelector('.rank-count').textContent,
          [...g.querySelectorAll('.player-chip-name')].map((n) => n.textContent),
        ]),
      );
      assertEqual(
        groups,
        [
          ['Owner', '2', ['Anna', 'zora']],
          ['Mod', '1', ['mo']],
          ['Guest', '1', ['gast']],
          ['builder', '1', ['<b>neu</b>']],
          ['zz', '1', ['yuki']],
        ],
        'groups',
      );
      const chip = page.locator('.player-chip', { hasText: '<b>neu</b>' });
      assertEqual(
        [await chip.getAttribute('href'), await chip.getAttribute('target'), await chip.getAttribute('rel')],
        ['https://namemc.com/profile/x%2F1', '_blank', 'noreferrer noopener'],
        'profile link',
      );
      assertEqual(await page.locator('.player-chip').first().evaluate((e) => e.style.getPropertyValue('--chip-accent')), '#ff5d8f', 'chip accent');
      await screenshot(page, 'pages-team.png');
    },
  },
  {
    name: 'team page shows the error box when ranks.json cannot be loaded',
    shell: true,
    respond(url) {
      if (url.hostname === 'api.mcstatus.io') return json({ online: false });
      return url.pathname === '/ranks.json' ? { status: 404, headers: JSON_HEADERS, body: '{}' } : undefined;
    },
    async run(page) {
      await page.locator('.nav-btn').first().waitFor();
      await page.keyboard.press('6');
      await page.locator('.team-page .error-box').waitFor();
      assertEqual(await page.locator('.error-box').textContent(), 'Konnte ranks.json nicht laden: Not Found', 'error');
      assertEqual(await page.locator('.rank-group').count(), 0, 'no groups');
    },
  },
];
