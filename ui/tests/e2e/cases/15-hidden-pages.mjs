// After the start, the pages that open on the launcher's own records are drawn once, hidden, and taken away again.
import { assert, assertEqual, instance, shownPage } from '../lib.mjs';

// watches the hidden drawing: which pages, their rows, whether they could be seen or reached
const WATCH = () => {
  const seen = { pages: [], rows: 0, visible: false, reachable: false, focusInside: false };
  window.__hidden = seen;
  const look = () => {
    const box = document.querySelector('.page-rehearsal');
    if (!box) return;
    const id = box.querySelector('.page')?.getAttribute('data-page');
    if (id && seen.pages.at(-1) !== id) seen.pages.push(id);
    seen.rows = Math.max(seen.rows, box.querySelectorAll('.instance-row').length);
    if (getComputedStyle(box).visibility !== 'hidden') seen.visible = true;
    if (!box.inert) seen.reachable = true;
    if (box.contains(document.activeElement)) seen.focusInside = true;
  };
  new MutationObserver(look).observe(document.body, { childList: true, subtree: true });
};

// what the hidden pages may ask the launcher: reads of its own records
const READS = ['get_settings', 'list_instance_mods', 'list_instance_resources', 'list_instances', 'tuning_list_resourcepacks'];

const held = () => {
  const fake = window.__fakeIpc;
  return Object.fromEntries([...fake.handlers].filter(([, set]) => set.size > 0).map(([event, set]) => [event, set.size]));
};

export const cases = [
  {
    name: 'after the start: Modpacks, Tuning and Settings are drawn once, hidden and out of reach; only reads, no outside request, nothing left',
    shell: true,
    answers: { list_instances: [instance('i1', 'Alpha'), instance('i2', 'Beta')] },
    async run(page, served) {
      await page.locator('.page[data-page="home"]').waitFor();
      await page.evaluate(WATCH);
      const before = await page.evaluate(() => window.__fakeIpc.calls.length);
      const outside = served.length;
      const subscribed = await page.evaluate(held);
      await page.waitForFunction(() => window.__hidden.pages.length === 3 && !document.querySelector('.page-rehearsal'),
        null, { timeout: 15_000 });
      const seen = await page.evaluate(() => window.__hidden);
      assertEqual(seen.pages, ['library', 'tuning', 'settings'], 'pages drawn hidden, one after the other');
      assertEqual(seen.rows, 2, 'the hidden Modpacks page drew its rows');
      assert(!seen.visible && !seen.reachable && !seen.focusInside, `hidden drawing could be seen or reached: ${JSON.stringify(seen)}`);
      const asked = await page.evaluate((n) => window.__fakeIpc.calls.slice(n).map((c) => c.command), before);
      assert(asked.includes('list_instances'), `the hidden pages asked for no data: ${asked}`);
      const others = asked.filter((c) => !READS.includes(c));
      assertEqual(others, [], 'commands other than reads');
      assertEqual(served.slice(outside), [], 'outside requests while drawing hidden');
      assertEqual(await page.evaluate(held), subscribed, 'event subscriptions held afterwards');
      assertEqual(await page.evaluate(shownPage), 'home', 'the shown page');
    },
  },
  {
    name: 'a page shown when its turn comes is not drawn a second time, hidden',
    shell: true,
    answers: { list_instances: [instance('i1', 'Alpha')] },
    async run(page) {
      await page.locator('.page[data-page="home"]').waitFor();
      await page.evaluate(WATCH);
      await page.locator('.nav-btn', { hasText: 'Modpacks' }).click();
      await page.waitForFunction(() => window.__hidden.pages.includes('settings') && !document.querySelector('.page-rehearsal'),
        null, { timeout: 15_000 });
      assertEqual(await page.evaluate(() => window.__hidden.pages), ['tuning', 'settings'], 'pages drawn hidden');
      assertEqual(await page.evaluate(shownPage), 'library', 'the shown page');
      assertEqual(await page.locator('.instance-row').count(), 1, 'rows in the document');
    },
  },
];
