// Number keys and what lies over the page: a key switches nothing behind a dialog, the palette takes the keys typed
// right after Ctrl+K, and a held key switches once.
import { NAV_LABELS, PAGES, assertEqual, expectPage, instance, screenshot, waitForValue } from '../lib.mjs';

const activeEntry = () => document.querySelector('.nav-btn.active .nav-label')?.textContent ?? null;
const frame = () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
const callsOf = (command) => window.__fakeIpc.calls.filter((c) => c.command === command).length;
const focusedField = () => {
  const el = document.activeElement;
  return el instanceof HTMLInputElement ? [el.className, el.value] : null;
};

/** Presses a key and checks that the page shown and the layer over it stayed. */
async function pressBehind(page, key, shown, layer, what) {
  await page.keyboard.press(key);
  await page.evaluate(frame);
  assertEqual(await page.evaluate(activeEntry), NAV_LABELS[PAGES.indexOf(shown)], `${what}: the page after "${key}"`);
  assertEqual(await page.locator(layer).count(), 1, `${what}: the layer after "${key}"`);
}

async function openLibrary(page) {
  await page.locator('.page[data-page="home"]').waitFor();
  await page.locator('.nav-btn', { hasText: 'Modpacks' }).click();
  await page.locator('.instance-row', { hasText: 'Alpha' }).waitFor();
}

// each layer: how it is opened (leaving the focus where the user has it), its key, the page behind it
const LAYERS = [
  {
    name: 'the FPS boost while it runs',
    key: '3',
    shown: 'library',
    layer: '.modal[data-dialog=fps][data-state=running]',
    async open(page) {
      await openLibrary(page);
      await page.locator('.quick-option[data-option=fps] button').click();
    },
    async after(page) {
      await screenshot(page, 'keys-fps-after-3.png');
      assertEqual(await page.evaluate(callsOf, 'fps_boost'), 1, 'fps_boost calls');
      assertEqual(await page.locator('.quick-option[data-option=fps] button').isDisabled(), true, '"Starten" while it runs');
    },
  },
  {
    name: 'the delete confirmation with the focus on "Löschen"',
    key: '5',
    shown: 'library',
    layer: '.confirm-modal',
    async open(page) {
      await openLibrary(page);
      await page.getByRole('button', { name: '🗑 Löschen' }).click();
      await page.locator('.confirm-delete').focus();
    },
    async after(page) {
      assertEqual(await page.evaluate(() => document.activeElement?.textContent), 'Löschen', 'the focus');
      assertEqual(await page.evaluate(callsOf, 'delete_instance'), 0, 'delete_instance calls');
    },
  },
  {
    name: 'the create dialog with a name typed and the focus on its check box',
    key: '8',
    shown: 'library',
    layer: '.modal[aria-label="Neues Modpack"]',
    async open(page) {
      await openLibrary(page);
      await page.getByRole('button', { name: '+ Neues Modpack' }).click();
      await waitForValue(page, () => document.activeElement?.id, null, 'create-name', 'the name field focused');
      await page.keyboard.type('Meine Welt');
      await page.locator('.modal .checkbox input').focus();
    },
    async after(page) {
      assertEqual(await page.locator('#create-name').inputValue(), 'Meine Welt', 'the name');
      // in a text field of the dialog the digit is text
      await page.locator('#create-name').focus();
      await page.keyboard.press('8');
      assertEqual(await page.locator('#create-name').inputValue(), 'Meine Welt8', 'the name after typing 8');
      assertEqual(await page.evaluate(activeEntry), 'Modpacks', 'the page after typing 8');
    },
  },
  {
    name: 'the mini-game',
    key: '4',
    shown: 'home',
    layer: '.creeper-game',
    async open(page) {
      await page.locator('.page[data-page="home"]').waitFor();
      for (let i = 0; i < 7; i += 1) await page.locator('.brand').click();
    },
  },
];

// how a held key's repeats arrive: flagged as repeats, or (as some engines send them) as plain presses
const HOLDS = [
  ['repeats flagged as such', true],
  ['repeats without the flag', false],
];

/** Keys as the browser gets them from the system, one by one. */
async function rawKeys(page) {
  const cdp = await page.context().newCDPSession(page);
  const digit = (key) => ({ key, code: `Digit${key}`, windowsVirtualKeyCode: key.charCodeAt(0), nativeVirtualKeyCode: key.charCodeAt(0) });
  return {
    down: (key, autoRepeat) => cdp.send('Input.dispatchKeyEvent', { type: 'keyDown', text: key, unmodifiedText: key, autoRepeat, ...digit(key) }),
    up: (key) => cdp.send('Input.dispatchKeyEvent', { type: 'keyUp', ...digit(key) }),
  };
}

/** The queries of the catalogue searches answered so far. */
const searches = (served) =>
  served.map((href) => new URL(href)).filter((u) => u.pathname === '/v2/search').map((u) => u.searchParams.get('query') ?? '');

export const cases = [
  ...LAYERS.map((l) => ({
    name: `a number key switches nothing behind ${l.name}; Ctrl+K still opens the palette over it`,
    shell: true,
    answers: {
      list_instances: [instance('a', 'Alpha')],
      list_versions: [{ id: '1.21.4', type: 'release', url: '', time: '', releaseTime: '', sha1: '' }],
      fps_boost: { $fn: '() => new Promise(() => undefined)' },
    },
    async run(page) {
      await l.open(page);
      await page.locator(l.layer).waitFor();
      await pressBehind(page, l.key, l.shown, l.layer, l.name);
      await l.after?.(page);

      await page.keyboard.press('Control+k');
      await page.locator('.palette').waitFor();
      await page.keyboard.press('Escape');
      await page.locator('.palette').waitFor({ state: 'detached' });
      // the focus is on the page now, the layer still open
      await pressBehind(page, l.key, l.shown, l.layer, `${l.name}, after the palette`);
    },
  })),
  {
    name: 'the keys typed right after Ctrl+K land in the palette: "1.21" is its query and switches no page',
    shell: true,
    answers: { list_instances: [instance('a', 'Alpha')] },
    async run(page) {
      await page.locator('.page[data-page="home"]').waitFor();
      await page.keyboard.press('4');
      await expectPage(page, 'server', 'the server page');
      await page.keyboard.press('Control+k');
      await page.keyboard.type('1.21');
      await page.locator('.palette').waitFor();
      assertEqual(await page.locator('.palette-input').inputValue(), '1.21', 'the query');
      assertEqual(await page.evaluate(activeEntry), 'Server', 'the page');
      await waitForValue(page, () => [...document.querySelectorAll('.palette-item .palette-label')].map((e) => e.textContent), null, ['▶ Starte: Alpha'], 'the rows');
      await screenshot(page, 'keys-palette-1.21.png');
    },
  },
  ...HOLDS.map(([how, autoRepeat]) => ({
    name: `a held "3" opens Discover once; its ${how} type nothing into the search field until it is released`,
    shell: true,
    answers: { list_instances: [instance('a', 'Alpha')] },
    async run(page, served) {
      const keys = await rawKeys(page);
      await page.locator('.page[data-page="home"]').waitFor();
      await keys.down('3', false);
      await expectPage(page, 'discover', 'the key 3');
      // the repeats that follow reach the field the page focused
      await waitForValue(page, focusedField, null, ['search-input', ''], 'the focused search field');
      for (let i = 0; i < 5; i += 1) await keys.down('3', autoRepeat);
      await page.waitForTimeout(400); // a search follows its field within this delay
      assertEqual(await page.evaluate(focusedField), ['search-input', ''], 'the search field while 3 is held');
      assertEqual(searches(served).filter((q) => q !== ''), [], 'queries searched while 3 is held');
      await keys.up('3');

      await keys.down('3', false);
      await keys.up('3');
      await waitForValue(page, focusedField, null, ['search-input', '3'], 'the search field after a new press');
      assertEqual(await page.evaluate(activeEntry), 'Entdecken', 'the page');
    },
  })),
];
