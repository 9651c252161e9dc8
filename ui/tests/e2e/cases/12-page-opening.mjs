// Opening a page: the number key that opens it is not typed into the field it focuses, and a page whose code could
// not be fetched says so and is fetched again by a click on its entry.
import { assertEqual, expectPage, instance, screenshot, waitForValue } from '../lib.mjs';

const PAGE_CHUNKS = ['AccountsPage', 'DiscoverPage', 'LibraryPage', 'ServerPage', 'SettingsPage', 'SkinPage', 'StatsPage', 'TeamPage', 'TuningPage'];

/** Waits until every page's code has been fetched after the start. */
async function pagesFetched(page) {
  await page.waitForFunction(
    (want) =>
      want.every((name) =>
        performance.getEntriesByType('resource').some((e) => new RegExp(`/assets/${name}-[^/]*\\.js$`).test(e.name)),
      ),
    PAGE_CHUNKS,
    { timeout: 10_000 },
  );
}

/** The queries of the catalogue searches answered so far. */
const searches = (served) =>
  served.map((href) => new URL(href)).filter((u) => u.pathname === '/v2/search').map((u) => u.searchParams.get('query') ?? '');

/** Waits until the catalogue has been searched `count` times. */
async function searched(served, count, what) {
  const end = Date.now() + 3000;
  while (searches(served).length < count && Date.now() < end) await new Promise((r) => setTimeout(r, 50));
  assertEqual(searches(served).length >= count, true, `${what}: searches ${JSON.stringify(searches(served))}`);
}

const focusedField = () => {
  const el = document.activeElement;
  return el instanceof HTMLInputElement ? [el.className, el.value] : null;
};

// how the Discover page was reached before its key is pressed
const VISITS = [
  ['never opened, its code fetched after the start', async () => 0],
  [
    'opened and left before',
    async (page, served) => {
      await page.keyboard.press('3');
      await expectPage(page, 'discover', 'the first visit');
      await searched(served, 1, 'the first visit');
      await page.locator('.nav-btn', { hasText: 'Home' }).click();
      await expectPage(page, 'home', 'back home');
      return searches(served).length;
    },
  ],
];

export const cases = [
  ...VISITS.map(([visit, before]) => ({
    name: `"3" opens Discover with an empty search field and no search for "3" (${visit}); a digit typed there stays`,
    shell: true,
    answers: { list_instances: [instance('i1', 'Alpha')] },
    async run(page, served) {
      await page.locator('.page[data-page="home"]').waitFor();
      await pagesFetched(page);
      const earlier = await before(page, served);

      await page.keyboard.press('3');
      await expectPage(page, 'discover', 'the key 3');
      await waitForValue(page, focusedField, null, ['search-input', ''], 'the focused search field');
      await searched(served, earlier + 1, 'the page opened by the key');
      // the search of the opening may be followed by one for the chosen target: give it its delay
      await page.waitForTimeout(400);
      assertEqual(searches(served).slice(earlier), searches(served).slice(earlier).map(() => ''), 'queries searched');

      // a digit typed into the field is text, not a page switch
      await page.keyboard.press('5');
      await waitForValue(page, focusedField, null, ['search-input', '5'], 'the search field after typing 5');
      await expectPage(page, 'discover', 'the page after typing 5');
      await searched(served, searches(served).length + 1, 'the search for the typed digit');
      assertEqual(searches(served).at(-1), '5', 'the last query');
    },
  })),
  {
    name: "a page whose code failed shows a message in its frame; a click on its entry fetches the code again",
    shell: true,
    answers: { list_instances: [instance('i1', 'Alpha')] },
    async beforeLoad(page) {
      const chunk = { failing: true, requests: 0 };
      this.chunk = chunk;
      await page.route(/\/assets\/StatsPage-[^/]*\.js$/, (route) => {
        chunk.requests += 1;
        return chunk.failing ? route.abort('failed') : route.continue();
      });
    },
    async run(page) {
      const { chunk } = this;
      await page.locator('.page[data-page="home"]').waitFor();
      await page.keyboard.press('8');
      const message = () => document.querySelector('.content .page.page-load-failed .error-box strong')?.textContent ?? null;
      await waitForValue(page, message, null, 'Diese Seite konnte nicht geladen werden.', 'the message');
      assertEqual(await page.locator('.nav-btn.active .nav-label').allTextContents(), ['Statistik'], 'active entry');
      await screenshot(page, 'page-code-failed.png');

      chunk.failing = false;
      const before = chunk.requests;
      await page.locator('.nav-btn', { hasText: 'Statistik' }).click();
      await expectPage(page, 'stats', 'the stats page after the click');
      await page.locator('.stat-tile').first().waitFor();
      assertEqual(await page.evaluate(message), null, 'the message after the code came');
      assertEqual(chunk.requests > before, true, 'the code fetched again');
    },
  },
];
