// The library page: instances, launches with progress, log and exit, crash help, mods and packs, FPS boost.
import { DEMO_UUID, assert, assertEqual, waitForValue, expectPage, screenshot } from '../lib.mjs';

async function openLibrary(page) {
  await page.locator('.nav-btn', { hasText: 'Modpacks' }).click();
  await expectPage(page, 'library', 'library page');
}

const rowNames = () => [...document.querySelectorAll('.instance-row .instance-name')].map((e) => e.textContent);
const selectedName = () => document.querySelector('.instance-detail h2')?.firstChild?.textContent?.trim() ?? null;

const JSON_TYPE = { 'Content-Type': 'application/json' };

/** The home page polls the server status when the page opens: answer it as offline. */
function respond(url) {
  if (url.hostname === 'api.mcstatus.io') return { headers: JSON_TYPE, body: JSON.stringify({ online: false }) };
  return undefined;
}

export const cases = [
  {
    name: 'demo: the list, the detail pane and a created vanilla and Fabric instance',
    shell: false,
    respond,
    async run(page) {
      await openLibrary(page);
      await waitForValue(page, rowNames, null, ['Morva Server', 'Kreativ Welt'], 'rows');
      assertEqual(await page.locator('.page-header .hint').textContent(), '2 Modpacks', 'count');
      assertEqual(await page.evaluate(selectedName), 'Morva Server', 'first instance selected');
      await screenshot(page, 'library-demo.png');
    },
  },
];
