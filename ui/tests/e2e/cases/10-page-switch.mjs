// Switching pages while a page's code is still on its way: the previous page goes at once and comes back fresh.
import { assert, assertEqual, expectPage, instance, shownPage, waitForValue } from '../lib.mjs';

const listCalls = () => window.__fakeIpc.calls.filter((c) => c.command === 'list_instances').length;
// subscriptions made, ended and still held for the library's events
const subscriptions = () =>
  Object.fromEntries(
    ['install:progress', 'game:log'].map((e) => {
      const fake = window.__fakeIpc;
      return [e, [fake.listens[e] ?? 0, fake.unlistensOf[e] ?? 0, fake.handlers.get(e)?.size ?? 0]];
    }),
  );

/** Holds back the requests of a page's code until `release()`; `requested()` counts them. */
async function holdChunk(page, name) {
  let release;
  const held = new Promise((resolve) => {
    release = resolve;
  });
  let requested = 0;
  await page.route(new RegExp(`/assets/${name}-[^/]*\\.js$`), async (route) => {
    requested += 1;
    await held;
    await route.continue();
  });
  return { release, requested: () => requested };
}

export const cases = [
  {
    name: 'a page whose code is held: the previous page goes at once, comes back fresh, and no subscription doubles',
    shell: true,
    answers: { list_instances: [instance('i1', 'Alpha')] },
    // the library's code is held until released, from the start on: the pages' code is also fetched unasked
    async beforeLoad(page) {
      this.held = await holdChunk(page, 'LibraryPage');
    },
    async run(page) {
      const { release, requested } = this.held;
      await page.locator('.page[data-page="home"]').waitFor();
      // the home page's first backend call
      await waitForValue(page, listCalls, null, 1, 'list_instances calls of the first home page');

      await page.keyboard.press('2');
      await waitForValue(page, () => document.querySelectorAll('.nav-btn.active').length, null, 1, 'active buttons');
      await page.waitForFunction(() => document.querySelector('.nav-btn.active .nav-label')?.textContent === 'Modpacks');
      // the home page is gone while the library's code loads: nothing hidden stays behind
      await waitForValue(page, () => document.querySelectorAll('.content [data-page]').length, null, 0, 'pages in the content while the code loads');

      // the library asks for its list when chosen, while its code is on the way
      await waitForValue(page, listCalls, null, 2, 'list_instances calls once the library was chosen');

      await page.keyboard.press('1');
      await expectPage(page, 'home', 'back home before the code arrived');
      // a fresh home page: its first backend call is made again
      await waitForValue(page, listCalls, null, 3, 'list_instances calls after coming back');

      await page.keyboard.press('2');
      await page.keyboard.press('1');
      await page.keyboard.press('2');
      await waitForValue(page, () => document.querySelectorAll('.content [data-page]').length, null, 0, 'pages in the content while the code loads again');
      assertEqual(await page.evaluate(subscriptions), { 'install:progress': [0, 0, 0], 'game:log': [0, 0, 0] }, 'library subscriptions before its code arrived');
      release();
      await expectPage(page, 'library', 'the library once its code arrived');
      await page.locator('.instance-row', { hasText: 'Alpha' }).waitFor();
      // three home pages and three choices of the library, each with its own call; the library page took the
      // answer of its choice and did not ask again
      assertEqual(await page.evaluate(listCalls), 6, 'list_instances calls');
      await waitForValue(page, subscriptions, null, { 'install:progress': [1, 0, 1], 'game:log': [1, 0, 1] }, 'library subscriptions once shown');
      assertEqual(requested(), 1, 'requests of the held code');

      // leaving ends them; coming back subscribes once more, fresh
      await page.keyboard.press('1');
      await expectPage(page, 'home', 'home after the library');
      await waitForValue(page, subscriptions, null, { 'install:progress': [1, 1, 0], 'game:log': [1, 1, 0] }, 'library subscriptions after leaving');
      await page.keyboard.press('2');
      await expectPage(page, 'library', 'the library again');
      await waitForValue(page, subscriptions, null, { 'install:progress': [2, 1, 1], 'game:log': [2, 1, 1] }, 'library subscriptions when shown again');
      assertEqual(await page.evaluate(() => document.querySelectorAll('.content [data-page]').length), 1, 'pages in the content');
    },
  },
  {
    name: 'leaving the library for a page whose code is held ends its subscriptions at once; it comes back fresh',
    shell: true,
    answers: { list_instances: [instance('i1', 'Alpha')] },
    async beforeLoad(page) {
      this.held = await holdChunk(page, 'StatsPage');
    },
    async run(page) {
      const { release } = this.held;
      await page.locator('.page[data-page="home"]').waitFor();
      await page.keyboard.press('2');
      await expectPage(page, 'library', 'the library');
      await page.locator('.instance-row', { hasText: 'Alpha' }).waitFor();
      await waitForValue(page, subscriptions, null, { 'install:progress': [1, 0, 1], 'game:log': [1, 0, 1] }, 'library subscriptions');
      const before = await page.evaluate(listCalls);

      await page.keyboard.press('8');
      await waitForValue(page, () => document.querySelectorAll('.content [data-page]').length, null, 0, 'pages in the content while the code loads');
      await waitForValue(page, subscriptions, null, { 'install:progress': [1, 1, 0], 'game:log': [1, 1, 0] }, 'library subscriptions while the next page loads');

      await page.keyboard.press('2');
      await expectPage(page, 'library', 'the library again');
      await waitForValue(page, listCalls, null, before + 1, 'list_instances calls of the fresh library');
      await waitForValue(page, subscriptions, null, { 'install:progress': [2, 1, 1], 'game:log': [2, 1, 1] }, 'library subscriptions when back');
      release();
      await page.keyboard.press('8');
      await expectPage(page, 'stats', 'the stats page once its code arrived');
      assertEqual(await page.evaluate(shownPage), 'stats', 'shown page');
    },
  },
  {
    name: "every page's code is fetched once the start is over, without a visit; three.js only with the Skin page",
    shell: true,
    answers: { list_instances: [instance('i1', 'Alpha')] },
    async run(page) {
      await page.locator('.page[data-page="home"]').waitFor();
      const chunks = () =>
        performance
          .getEntriesByType('resource')
          .map((e) => new URL(e.name).pathname.match(/^\/assets\/([A-Za-z0-9]+)-[^/]*\.js$/)?.[1])
          .filter((name) => name && name !== 'index')
          .sort();
      const pages = ['AccountsPage', 'DiscoverPage', 'LibraryPage', 'ServerPage', 'SettingsPage', 'SkinPage', 'StatsPage', 'TeamPage', 'TuningPage'];
      const pageChunks = `(${chunks})().filter((n) => n.endsWith('Page')).join()`;
      await page.waitForFunction(`${pageChunks} === ${JSON.stringify(pages.join())}`, null, { timeout: 10_000 }).catch(() => undefined);
      const fetched = await page.evaluate(chunks);
      assertEqual(fetched.filter((n) => n.endsWith('Page')), pages, "pages' code fetched unasked");
      assertEqual(fetched.filter((n) => n === 'Skin3DView'), [], 'the 3-D chunk without the Skin page');
      assertEqual(await page.evaluate(shownPage), 'home', 'the page shown meanwhile');
      // a visit draws the page from the code already there
      const before = fetched.length;
      await page.keyboard.press('2');
      await page.locator('.instance-row', { hasText: 'Alpha' }).waitFor();
      assertEqual((await page.evaluate(chunks)).length, before, 'scripts fetched by the visit');
    },
  },
  {
    name: 'the next page starts at its top, also when its code is there and it replaces the page before at once',
    shell: true,
    answers: { list_instances: [instance('i1', 'Alpha')] },
    async run(page) {
      await page.setViewportSize({ width: 1200, height: 420 });
      const scrolled = () => document.querySelector('.content').scrollTop;
      await page.locator('.page[data-page="home"]').waitFor();
      // the stats page's code is there from a first visit
      await page.keyboard.press('8');
      await expectPage(page, 'stats', 'the stats page');
      await page.keyboard.press('1');
      await expectPage(page, 'home', 'home again');
      await page.evaluate(() => document.querySelector('.content').scrollTo({ top: 100000, behavior: 'instant' }));
      const bottom = await page.evaluate(scrolled);
      assert(bottom > 200, `the home page does not scroll: ${bottom}`);
      await page.keyboard.press('8');
      await expectPage(page, 'stats', 'the stats page again');
      assertEqual(await page.evaluate(scrolled), 0, 'scroll position of the next page');
    },
  },
];
