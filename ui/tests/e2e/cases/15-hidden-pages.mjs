// The work after the start (the pages' code, their fonts) draws no page out of sight. A page that is not shown
// asks no outside service, sends no command, holds no event subscription that acts and draws nothing, whatever the
// user does meanwhile; a page the user opens is loaded once.
import { assert, assertEqual, instance, shownPage } from '../lib.mjs';

// the first instance has three mods from the catalogue, as a real library has
const MODS = ['sodium', 'lithium', 'iris'].map((slug, n) => ({
  filename: `${slug}.jar`, size: 1000 + n, enabled: true, project_id: `P${slug}`, version_id: `V${slug}1`,
  version_number: '1.0.0', project_title: slug, icon_url: `https://cdn.modrinth.com/data/P${slug}/icon.png`,
}));
const ANALYSIS = {
  log_path: null, crash_path: null, raw_excerpt: 'java.lang.OutOfMemoryError',
  issues: [{ id: 'out_of_memory', title: 'Zu wenig RAM', description: 'Das Spiel hatte zu wenig Arbeitsspeicher.', fix: null }],
};
const ANSWERS = {
  list_instances: [instance('i1', 'Alpha'), instance('i2', 'Beta')],
  list_instance_mods: MODS,
  list_instance_resources: [],
  analyze_crash: ANALYSIS,
};

// counts the times a dialog stands in the document, and every page drawn outside the content area
const WATCH = () => {
  const seen = { dialogs: 0, outside: [] };
  window.__watch = seen;
  new MutationObserver(() => {
    if (document.querySelector('.modal-backdrop, [role="dialog"]')) seen.dialogs += 1;
    for (const p of document.querySelectorAll('.page')) {
      const id = p.getAttribute('data-page');
      if (!p.closest('.content') && !seen.outside.includes(id)) seen.outside.push(id);
    }
  }).observe(document.body, { childList: true, subtree: true });
};

// a game that ends with code 1, over and over
const EXITS = () => {
  window.__exits = window.setInterval(() => window.__fakeIpc.emit('game:exit', { instance_id: 'i1', code: 1 }), 200);
};

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const commands = (page, name) => page.evaluate((n) => window.__fakeIpc.calls.filter((c) => c.command === n).length, name);
const nav = (page, label) => page.locator('.nav-btn', { hasText: label }).click();

// what the start's work leaves behind once it is over (it begins 1.5 s after the start)
const SETTLED_MS = 7000;

// the catalogue (versions, icons) is answered and counted, so a request out of sight shows as a number
function catalogueCase(c) {
  return {
    shell: true,
    answers: ANSWERS,
    catalogue: [],
    respond(url) {
      if (url.hostname !== 'api.modrinth.com' && url.hostname !== 'cdn.modrinth.com') return undefined;
      this.catalogue.push(url.pathname);
      if (url.hostname === 'cdn.modrinth.com') return { headers: { 'Content-Type': 'image/png' }, body: '' };
      if (url.pathname.endsWith('/version')) return { headers: { 'Content-Type': 'application/json' }, body: '[]' };
      if (url.pathname === '/v2/tag/category') return { headers: { 'Content-Type': 'application/json' }, body: '[]' };
      return { headers: { 'Content-Type': 'application/json' }, body: '{"hits":[]}' };
    },
    ...c,
  };
}

export const cases = [
  catalogueCase({
    name: 'the user stays on Home while a game ends with code 1 again and again: no catalogue request, no crash analysis, no dialog',
    async run(page) {
      await page.locator('.page[data-page="home"]').waitFor();
      await page.evaluate(WATCH);
      await page.evaluate(EXITS);
      await sleep(SETTLED_MS);
      await page.evaluate(() => window.clearInterval(window.__exits));
      const seen = await page.evaluate(() => window.__watch);
      assertEqual(this.catalogue, [], 'catalogue requests');
      assertEqual(await commands(page, 'analyze_crash'), 0, 'analyze_crash calls');
      assertEqual(await commands(page, 'list_instance_mods'), 0, 'list_instance_mods calls');
      assertEqual(seen.dialogs, 0, 'dialogs drawn');
      assertEqual(seen.outside, [], 'pages drawn outside the content area');
      assertEqual(await page.evaluate(shownPage), 'home', 'the shown page');
      // the play session is still closed on every exit, by the shell
      assert((await page.evaluate(() => window.__fakeIpc.listens['game:exit'] ?? 0)) >= 1, 'the shell hears game:exit');
    },
  }),
  catalogueCase({
    name: 'a page left before the start work is over is not drawn again out of sight: one load, one round of lookups',
    async run(page) {
      await page.locator('.page[data-page="home"]').waitFor();
      await page.evaluate(WATCH);
      await nav(page, 'Modpacks');
      await page.locator('.content .page[data-page="library"] .instance-row').first().waitFor();
      // the shown mods panel checks its three mods once
      await page.waitForFunction(() => document.querySelectorAll('.content .installed-mod-row').length === 3);
      await sleep(600);
      const shownLookups = this.catalogue.filter((p) => p.endsWith('/version')).length;
      await nav(page, 'Home');
      await page.evaluate(EXITS);
      await sleep(SETTLED_MS);
      await page.evaluate(() => window.clearInterval(window.__exits));
      assertEqual(this.catalogue.filter((p) => p.endsWith('/version')).length, shownLookups, 'version lookups after leaving');
      assertEqual(await commands(page, 'list_instance_mods'), 1, 'list_instance_mods calls');
      assertEqual(await commands(page, 'analyze_crash'), 0, 'analyze_crash calls');
      assertEqual((await page.evaluate(() => window.__watch)).dialogs, 0, 'dialogs drawn');
    },
  }),
  ...[1600, 2200, 3000, 4500].map((ms) =>
    catalogueCase({
      name: `a page opened ${ms} ms after the start is loaded once`,
      async run(page) {
        await page.locator('.page[data-page="home"]').waitFor();
        await page.evaluate(WATCH);
        // what Home asks for itself, before the start's work begins
        await sleep(1000 - (await page.evaluate(() => performance.now())));
        const home = await commands(page, 'list_instances');
        await sleep(ms - (await page.evaluate(() => performance.now())));
        assertEqual(await commands(page, 'list_instances'), home, 'list_instances before the click');
        await nav(page, 'Modpacks');
        await page.locator('.content .page[data-page="library"] .instance-row').first().waitFor();
        await sleep(SETTLED_MS - ms);
        assertEqual(await commands(page, 'list_instances'), home + 1, 'list_instances calls');
        assertEqual(await commands(page, 'list_instance_mods'), 1, 'list_instance_mods calls');
        assertEqual(await page.evaluate(shownPage), 'library', 'the shown page');
        assertEqual((await page.evaluate(() => window.__watch)).outside, [], 'pages drawn outside the content area');
      },
    }),
  ),
];
