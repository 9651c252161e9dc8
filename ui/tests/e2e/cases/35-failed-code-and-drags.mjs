// A failed chunk inside a page leaves the rest of the window standing; the pages' code fetched after the start
// waits while the user holds the pointer down and drags.
import { assert, assertEqual, expectPage, screenshot, waitForValue } from '../lib.mjs';

const ALICE = { uuid: 'aaaaaaaa-1111-4222-8333-444455556666', username: 'Alice' };
const SKIN_VIEW = /\/assets\/Skin3DView-[^/]*\.js$/;
const PAGE_CHUNK = /\/assets\/[A-Za-z]+Page-[^/]*\.js$/;
const webGl = () => {
  const c = document.createElement('canvas');
  return Boolean(c.getContext('webgl2') ?? c.getContext('webgl'));
};

export const cases = [
  {
    name: 'a failed 3-D chunk: the Skin page shows a message in place of the view, sidebar and page stay; the next visit fetches it again',
    shell: true,
    answers: { list_accounts: { accounts: [ALICE], active_uuid: ALICE.uuid } },
    async beforeLoad(page) {
      const chunk = { failing: true, requests: 0 };
      this.chunk = chunk;
      await page.route(SKIN_VIEW, (route) => {
        chunk.requests += 1;
        return chunk.failing ? route.abort('failed') : route.continue();
      });
    },
    async run(page) {
      const { chunk } = this;
      assert(await page.evaluate(webGl), 'this browser offers no WebGL: the 3-D view is not drawn');
      await page.locator('.page[data-page="home"]').waitFor();
      await page.locator('.nav-btn', { hasText: 'Skin' }).click();
      await expectPage(page, 'skin', 'the skin page');
      const message = () => document.querySelector('.skin-page .skin3d-wrap [role="alert"]')?.textContent ?? null;
      await waitForValue(page, message, null, 'Die 3-D-Ansicht konnte nicht geladen werden.', 'the message of the view');
      assertEqual(chunk.requests > 0, true, 'the chunk asked for');
      const standing = () => ({
        nav: document.querySelectorAll('.sidebar .nav-btn').length,
        name: document.querySelector('.skin-meta span')?.textContent ?? null,
        upload: [...document.querySelectorAll('.skin-page button')].some((b) => b.textContent === 'Skin hochladen'),
        canvases: document.querySelectorAll('canvas').length,
      });
      assertEqual(await page.evaluate(standing), { nav: 10, name: 'Alice', upload: true, canvases: 0 }, 'the window');
      await screenshot(page, 'skin-3d-failed.png');

      chunk.failing = false;
      await page.locator('.nav-btn', { hasText: 'Home' }).click();
      await expectPage(page, 'home', 'back home');
      await page.locator('.nav-btn', { hasText: 'Skin' }).click();
      await page.locator('.skin3d-wrap canvas.skin3d-canvas').waitFor();
      assertEqual(await page.evaluate(message), null, 'the message on the next visit');
    },
  },
  {
    name: "the pages' code fetched after the start waits while the pointer is held down and dragged, and comes after",
    shell: true,
    async run(page) {
      await page.locator('.page[data-page="home"]').waitFor();
      await page.evaluate(() => {
        window.__pointer = {};
        for (const type of ['pointerdown', 'pointerup']) {
          window.addEventListener(type, () => (window.__pointer[type] = performance.now()), true);
        }
      });
      const chunks = (re) =>
        performance
          .getEntriesByType('resource')
          .filter((e) => new RegExp(re).test(e.name))
          .map((e) => e.startTime);
      await page.mouse.move(700, 420);
      await page.mouse.down();
      // a drag of 4 s, far past the start's 1.5 s
      for (let i = 0; i < 40; i += 1) {
        await page.mouse.move(700 + (i % 10) * 8, 420);
        await page.waitForTimeout(100);
      }
      await page.mouse.up();
      const { pointerdown: down, pointerup: up } = await page.evaluate(() => window.__pointer);
      assert(down !== undefined && up - down > 3500, `the drag as the page saw it: ${down} to ${up}`);
      await page.waitForFunction((re) => performance.getEntriesByType('resource').some((e) => new RegExp(re).test(e.name)), PAGE_CHUNK.source);
      const times = await page.evaluate(chunks, PAGE_CHUNK.source);
      assert(times.every((t) => t > down), `the press came after the work after the start began: ${times.map(Math.round)}`);
      assertEqual(times.filter((t) => t < up).map(Math.round), [], "pages' code fetched during the drag");
    },
  },
];
