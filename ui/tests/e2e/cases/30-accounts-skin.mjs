// Accounts page (sign-in states, switching, removing) and Skin page (file checks, upload, reset, 3-D view).
import { DEMO_UUID, assert, assertEqual, waitForValue, expectPage, makePng, skinPng, screenshot } from '../lib.mjs';

const ACCOUNTS = 4; // sidebar positions
const SKIN = 6;
const HOME = 0;

async function go(page, index, id) {
  await page.locator('.nav-btn').nth(index).click();
  await expectPage(page, id, `showing ${id}`);
}

const calls = (page, command) =>
  page.evaluate((c) => window.__fakeIpc.calls.filter((x) => x.command === c).map((x) => x.args), command);

const emit = (page, event, payload) => page.evaluate(([e, p]) => window.__fakeIpc.emit(e, p), [event, payload]);

/** Answers window.confirm with `answer` and records the questions in window.__asked. */
const answerConfirm = (page, answer) =>
  page.evaluate((a) => {
    window.__asked = window.__asked ?? [];
    window.confirm = (q) => {
      window.__asked.push(q);
      return a;
    };
  }, answer);

const text = (page, selector) => page.locator(selector).textContent();

const ALICE = { uuid: 'aaaaaaaa-1111-4222-8333-444455556666', username: 'Alice' };
const BOB = { uuid: 'bbbbbbbb-1111-4222-8333-444455556666', username: '<b>Bob</b> & "Co"' };

/** A small account store behind list_accounts, set_active_account and remove_account; the first remaining
 * account becomes active when the active one is removed, as the backend does. */
async function fakeAccountStore(page, view) {
  await page.evaluate((initial) => {
    const store = structuredClone(initial);
    const o = window.__fakeIpc.overrides;
    o.list_accounts = () => structuredClone(store);
    o.set_active_account = ({ uuid }) => {
      if (!store.accounts.some((a) => a.uuid === uuid)) return Promise.reject('no account selected');
      store.active_uuid = uuid;
      return null;
    };
    o.remove_account = ({ uuid }) => {
      if (window.__removeFails) return Promise.reject('io: disk full');
      store.accounts = store.accounts.filter((a) => a.uuid !== uuid);
      if (store.active_uuid === uuid) store.active_uuid = store.accounts[0]?.uuid ?? null;
      return null;
    };
  }, view);
}

const cards = () =>
  [...document.querySelectorAll('.account-card')].map((c) => [
    c.querySelector('.username')?.textContent,
    c.classList.contains('active'),
    [...c.querySelectorAll('.account-actions > *')].map((b) => b.textContent),
  ]);

/** Hands a file to the page's file picker. */
async function pick(page, name, mimeType, buffer) {
  await page.locator('input[type=file]').setInputFiles({ name, mimeType, buffer });
}

/** Drops a file on the element matched by `selector`; answers whether the page cancelled the drop. */
function dropFile(page, selector, name, type, buffer) {
  return page.evaluate(
    ([sel, n, t, b64]) => {
      const bytes = Uint8Array.from(atob(b64), (ch) => ch.charCodeAt(0));
      const dt = new DataTransfer();
      dt.items.add(new File([bytes], n, { type: t }));
      const target = document.querySelector(sel);
      const over = target.dispatchEvent(new DragEvent('dragover', { bubbles: true, cancelable: true, dataTransfer: dt }));
      const drop = target.dispatchEvent(new DragEvent('drop', { bubbles: true, cancelable: true, dataTransfer: dt }));
      return { overCancelled: !over, dropCancelled: !drop };
    },
    [selector, name, type, buffer.toString('base64')],
  );
}

const floatOffset = () => document.querySelector('.skin-preview-wrap')?.style.transform;

const alerts = () => [...document.querySelectorAll('.alert')].map((a) => [a.className, a.textContent]);

const SIZE_128 = 'Skin muss 64×64 (oder 64×32) sein, dein PNG ist 128×128.';
const UPLOADED = 'Skin hochgeladen! Bis Mojang ihn überall ausspielt kann es 1-2 Min dauern.';

/** Counts animation frames the page asks for during `ms`. */
function framesDuring(page, ms) {
  return page.evaluate(async (wait) => {
    window.__frames = 0;
    await new Promise((r) => setTimeout(r, wait));
    return window.__frames;
  }, ms);
}

export const cases = [
  {
    name: 'sign-in: opening, auth:success reloads, auth:error and a failed window open the error box',
    shell: true,
    async run(page) {
      await page.locator('.nav-btn').first().waitFor();
      await go(page, ACCOUNTS, 'accounts');
      assertEqual(await text(page, '.accounts-page .page-header h1'), 'Accounts', 'title');
      assertEqual(await text(page, '.accounts-page .page-header .hint'), 'Mit deinem Microsoft / Mojang-Account anmelden', 'hint');
      assertEqual(await text(page, '.account-list .empty p'), 'Noch kein Account verbunden.', 'empty list');
      const header = page.locator('.page-header .btn.primary.big');
      assertEqual((await header.textContent()).trim(), 'Mit Microsoft anmelden', 'header button');
      const logo = await header.locator('svg').evaluate((svg) => [
        svg.getAttribute('width'),
        svg.getAttribute('viewBox'),
        [...svg.querySelectorAll('rect')].map((r) => [r.getAttribute('x'), r.getAttribute('y'), r.getAttribute('width'), r.getAttribute('fill')]),
      ]);
      assertEqual(
        logo,
        ['16', '0 0 21 21', [['1', '1', '9', '#f25022'], ['11', '1', '9', '#7fba00'], ['1', '11', '9', '#00a4ef'], ['11', '11', '9', '#ffb900']]],
        'Microsoft logo',
      );

      // the window opens; only an event ends the wait
      await header.click();
      await page.locator('.page-header .btn.primary.big .spinner').waitFor();
      assertEqual((await header.textContent()).trim(), 'Login-Fenster offen...', 'header while opening');
      assert(await header.isDisabled(), 'header button enabled while opening');
      // "Jetzt anmelden" stays usable and asks for a new window
      const now = page.getByRole('button', { name: 'Jetzt anmelden' });
      assert(await now.isEnabled(), '"Jetzt anmelden" disabled while opening');
      await now.click();
      await waitForValue(page, () => window.__fakeIpc.calls.filter((c) => c.command === 'auth_open_window').length, null, 2, 'window requests');
      assertEqual(await calls(page, 'auth_open_window'), [{}, {}], 'auth_open_window arguments');

      await page.evaluate(() => {
        window.__fakeIpc.overrides.list_accounts = () => ({
          accounts: [{ uuid: 'aaaaaaaa-1111-4222-8333-444455556666', username: 'Alice' }],
          active_uuid: 'aaaaaaaa-1111-4222-8333-444455556666',
        });
      });
      await emit(page, 'auth:success', { uuid: 'ignored', username: 'ignored' });
      await waitForValue(page, cards, null, [['Alice', true, ['aktiv', 'Entfernen']]], 'accounts after auth:success');
      assertEqual((await header.textContent()).trim(), 'Mit Microsoft anmelden', 'header after auth:success');
      assert(await header.isEnabled(), 'header button disabled after auth:success');

      // an error that arrives while idle still opens the box; its text stays text
      await emit(page, 'auth:error', '<img src=x onerror=alert(1)> XSTS: kein Xbox-Profil');
      await page.locator('.error-box').waitFor();
      assertEqual(await text(page, '.error-box strong'), 'Login fehlgeschlagen', 'error title');
      assertEqual(await text(page, '.error-box p'), '<img src=x onerror=alert(1)> XSTS: kein Xbox-Profil', 'error text');
      assertEqual(await page.locator('.error-box img').count(), 0, 'markup from the error text');
      await page.locator('.error-box').getByRole('button', { name: 'OK' }).click();
      await page.locator('.error-box').waitFor({ state: 'detached' });

      // the window cannot be opened
      await page.evaluate(() => {
        window.__fakeIpc.overrides.auth_open_window = () => Promise.reject('Fenster: kein Display');
      });
      await header.click();
      await page.locator('.error-box').waitFor();
      assertEqual(await text(page, '.error-box p'), 'Fenster: kein Display', 'failure text');
      assert(await header.isEnabled(), 'header button after the failure');

      // leaving ends the page's subscriptions; the shell keeps its own
      await go(page, HOME, 'home');
      const left = await page.evaluate(() => ['auth:success', 'auth:error'].map((e) => window.__fakeIpc.handlers.get(e)?.size ?? 0));
      assertEqual(left, [1, 0], 'handlers of auth:success and auth:error after leaving');
    },
  },
  {
    name: 'a page shown again starts idle although a sign-in window is still open',
    shell: true,
    async run(page) {
      await page.locator('.nav-btn').first().waitFor();
      await go(page, ACCOUNTS, 'accounts');
      await page.locator('.page-header .btn.primary.big').click();
      await page.locator('.page-header .spinner').waitFor();
      await go(page, SKIN, 'skin');
      await go(page, ACCOUNTS, 'accounts');
      assertEqual((await text(page, '.page-header .btn.primary.big')).trim(), 'Mit Microsoft anmelden', 'header after coming back');
      assertEqual(await calls(page, 'skin_current'), [], 'skin lookups without an active account');
      await go(page, SKIN, 'skin');
      assertEqual(await text(page, '.content .page .empty-state'), 'Du musst eingeloggt sein um deinen Skin zu ändern.', 'skin page without account');
      assertEqual(await page.locator('.content .page').getAttribute('class'), 'page', 'skin page classes');
      assertEqual(await page.locator('.skin-grid, canvas, input[type=file]').count(), 0, 'skin page content');
      assertEqual(await calls(page, 'skin_current'), [], 'skin lookups without an active account');
    },
  },
  {
    name: 'switching and removing accounts, with the confirmation; names stay text and ids are encoded',
    shell: true,
    answers: { list_accounts: { accounts: [{ uuid: 'aaaaaaaa-1111-4222-8333-444455556666', username: 'Alice' }, { uuid: 'bbbbbbbb-1111-4222-8333-444455556666', username: '<b>Bob</b> & "Co"' }, { uuid: 'odd/id?x', username: 'Odd' }], active_uuid: 'bbbbbbbb-1111-4222-8333-444455556666' } },
    async run(page, served) {
      await page.locator('.nav-btn').first().waitFor();
      await fakeAccountStore(page, {
        accounts: [ALICE, BOB, { uuid: 'odd/id?x', username: 'Odd' }],
        active_uuid: BOB.uuid,
      });
      await go(page, ACCOUNTS, 'accounts');
      await waitForValue(
        page,
        cards,
        null,
        [
          ['Alice', false, ['Aktivieren', 'Entfernen']],
          [BOB.username, true, ['aktiv', 'Entfernen']],
          ['Odd', false, ['Aktivieren', 'Entfernen']],
        ],
        'cards',
      );
      assertEqual(await page.locator('.account-card b').count(), 0, 'markup from a name');
      assertEqual(await page.locator('.account-card .hint.mono').allTextContents(), [ALICE.uuid, BOB.uuid, 'odd/id?x'], 'ids');
      const img = await page.locator('.account-card img').nth(2).evaluate(async (el) => {
        await el.decode();
        return [new URL(el.src).pathname, el.alt, el.width, getComputedStyle(el).borderRadius];
      });
      assertEqual(img, ['/avatar/odd%2Fid%3Fx/64/nohelm', '', 56, '8px'], 'head avatar');
      assert(served.includes(`https://mc-heads.net/avatar/${ALICE.uuid}/64/nohelm`), `no head avatar request: ${served.join(', ')}`);
      await screenshot(page, 'accounts.png');

      await page.locator('.account-card').nth(0).getByRole('button', { name: 'Aktivieren' }).click();
      await waitForValue(page, () => document.querySelector('.account-card.active .username')?.textContent, null, 'Alice', 'active after Aktivieren');
      assertEqual(await calls(page, 'set_active_account'), [{ uuid: ALICE.uuid }], 'set_active_account');

      // declined: nothing happens
      await answerConfirm(page, false);
      await page.locator('.account-card').nth(1).getByRole('button', { name: 'Entfernen' }).click();
      assertEqual(await page.evaluate(() => window.__asked), ['Account "<b>Bob</b> & "Co"" entfernen?'], 'question');
      assertEqual(await calls(page, 'remove_account'), [], 'remove_account after declining');

      // a failed removal shows nothing and does not reload
      await answerConfirm(page, true);
      await page.evaluate(() => {
        window.__removeFails = true;
      });
      const listsBefore = (await calls(page, 'list_accounts')).length;
      await page.locator('.account-card').nth(1).getByRole('button', { name: 'Entfernen' }).click();
      await waitForValue(page, () => window.__fakeIpc.calls.filter((c) => c.command === 'remove_account').length, null, 1, 'remove calls');
      await page.waitForTimeout(150);
      assertEqual((await calls(page, 'list_accounts')).length, listsBefore, 'reloads after a failed removal');
      assertEqual(await page.locator('.account-card').count(), 3, 'cards after a failed removal');
      await page.evaluate(() => {
        window.__removeFails = false;
      });

      // removing the active account: the backend's new active one is marked
      await page.locator('.account-card.active').getByRole('button', { name: 'Entfernen' }).click();
      await waitForValue(
        page,
        cards,
        null,
        [
          [BOB.username, true, ['aktiv', 'Entfernen']],
          ['Odd', false, ['Aktivieren', 'Entfernen']],
        ],
        'cards after removing the active account',
      );
      for (const left of [1, 0]) {
        await page.locator('.account-card').first().getByRole('button', { name: 'Entfernen' }).click();
        await waitForValue(page, () => document.querySelectorAll('.account-card').length, null, left, 'cards left');
      }
      assertEqual(await text(page, '.account-list .empty p'), 'Noch kein Account verbunden.', 'empty list at the end');
      assertEqual(
        (await calls(page, 'remove_account')).map((a) => a.uuid),
        [BOB.uuid, ALICE.uuid, BOB.uuid, 'odd/id?x'],
        'remove_account calls',
      );
    },
  },
  {
    name: 'skin file checks in their order, upload and its failure, the same file twice, drop without navigation',
    shell: true,
    answers: {
      list_accounts: { accounts: [{ uuid: 'aaaaaaaa-1111-4222-8333-444455556666', username: 'Alice' }], active_uuid: 'aaaaaaaa-1111-4222-8333-444455556666' },
      skin_current: { url: 'http://textures.minecraft.net/texture/abc', variant: 'slim' },
    },
    async run(page) {
      await page.locator('.nav-btn').first().waitFor();
      await go(page, SKIN, 'skin');
      await waitForValue(page, () => document.querySelector('.variant-pill')?.textContent, null, 'Slim (Alex)', 'pill');
      assertEqual(await page.locator('.variant-pill').getAttribute('class'), 'variant-pill slim', 'pill classes');
      assertEqual(await text(page, '.variant-btn.active'), 'SlimAlex · 3px Arme', 'chosen arm model');
      assertEqual(await calls(page, 'skin_current'), [{ uuid: ALICE.uuid }], 'skin lookup');
      assertEqual(await page.locator('.skin-card h2').allTextContents(), ['Aktuell', 'Neuer Skin'], 'card titles');
      assertEqual(await text(page, '.skin-drop-hint'), '📥PNG hierher ziehenoder klicken64×64 oder 64×32', 'drop hint');
      const upload = page.getByRole('button', { name: 'Skin hochladen' });
      assert(await upload.isDisabled(), 'upload enabled without a file');

      const skin64 = skinPng(64, 64);
      const skin32 = skinPng(64, 32);
      const inputValue = () => page.locator('input[type=file]').inputValue();
      const cases = [
        ['big.png', 'image/png', skinPng(128, 128), SIZE_128],
        ['photo.jpg', 'image/jpeg', Buffer.from([0xff, 0xd8, 0xff, 0xe0, 1, 2, 3]), 'Bitte eine .png Datei wählen.'],
        // the type is checked before the contents, the contents before the size
        ['big.jpg', 'image/jpeg', skinPng(128, 128), 'Bitte eine .png Datei wählen.'],
        ['broken.png', 'image/png', Buffer.from('not a png at all'), 'Konnte das PNG nicht laden.'],
        ['wide.png', 'image/png', makePng(64, 48, () => [1, 2, 3, 255]), 'Skin muss 64×64 (oder 64×32) sein, dein PNG ist 64×48.'],
      ];
      for (const [name, type, bytes, message] of cases) {
        await pick(page, name, type, bytes);
        await waitForValue(page, alerts, null, [['alert error', message]], `notice for ${name}`);
        assertEqual(await inputValue(), '', `file input after ${name}`);
      }

      await pick(page, 'old.png', 'image/png', skin32);
      await page.locator('.skin-flat').waitFor();
      assertEqual(await page.evaluate(alerts), [], 'notices after a good file');
      assertEqual(await page.locator('.skin-card h2').first().textContent(), 'Vorschau (neuer Skin)', 'title with a pending skin');
      assertEqual(await page.locator('.skin-drop').getAttribute('class'), 'skin-drop has-file', 'drop zone classes');
      assertEqual(await page.locator('.skin-card').nth(1).locator('p.hint').textContent(), 'old.png', 'file name');
      // a wrong file keeps the pending one
      await pick(page, 'big.png', 'image/png', skinPng(128, 128));
      await waitForValue(page, alerts, null, [['alert error', SIZE_128]], 'notice');
      assertEqual(await page.locator('.skin-card').nth(1).locator('p.hint').textContent(), 'old.png', 'pending file after a wrong one');

      // upload refused: text shown, file kept; busy while it runs
      await page.locator('.variant-btn').first().click();
      await page.evaluate(() => {
        window.__fakeIpc.overrides.skin_upload = () =>
          new Promise((_, reject) => {
            window.__refuseUpload = () => reject('Skin-Upload fehlgeschlagen (400 Bad Request): {"error":"bad skin"}');
          });
      });
      await upload.click();
      await page.getByRole('button', { name: 'Lädt hoch...' }).waitFor();
      assert(await page.getByRole('button', { name: 'Lädt hoch...' }).isDisabled(), 'upload button enabled while busy');
      assert(await page.getByRole('button', { name: 'Auf Default zurücksetzen' }).isDisabled(), 'reset enabled while busy');
      assertEqual(await page.evaluate(alerts), [], 'notices while busy');
      await page.evaluate(() => window.__refuseUpload());
      await waitForValue(page, alerts, null, [['alert error', 'Skin-Upload fehlgeschlagen (400 Bad Request): {"error":"bad skin"}']], 'refusal');
      assertEqual(await page.locator('.skin-card').nth(1).locator('p.hint').textContent(), 'old.png', 'pending file after the refusal');
      assertEqual(await calls(page, 'skin_upload'), [{ uuid: ALICE.uuid, variant: 'classic', pngBase64: skin32.toString('base64') }], 'upload arguments');

      // accepted: success text, pending dropped, skin looked up again (its answer keeps the chosen arms)
      await page.evaluate(() => {
        window.__fakeIpc.overrides.skin_upload = () => null;
      });
      await upload.click();
      await waitForValue(page, alerts, null, [['alert ok', UPLOADED]], 'after the upload');
      await page.locator('.skin-flat').waitFor({ state: 'detached' });
      assertEqual(await calls(page, 'skin_current'), [{ uuid: ALICE.uuid }, { uuid: ALICE.uuid }], 'lookups');
      assertEqual(await text(page, '.variant-btn.active'), 'ClassicSteve · 4px Arme', 'arm model after the lookup');
      assertEqual(await text(page, '.variant-pill'), 'Slim (Alex)', 'pill after the lookup');

      // the same file once more is taken in again
      await pick(page, 'old.png', 'image/png', skin32);
      await page.locator('.skin-flat').waitFor();
      assertEqual(await page.evaluate(alerts), [], 'notices after choosing the same file again');

      // dropped files: a wrong type is refused; a good one becomes pending; beside the zone nothing opens
      const jpeg = await dropFile(page, '.skin-drop', 'photo.jpg', 'image/jpeg', Buffer.from([0xff, 0xd8, 0xff]));
      assertEqual(jpeg, { overCancelled: true, dropCancelled: true }, 'drag-over and drop on the zone');
      await waitForValue(page, alerts, null, [['alert error', 'Bitte eine .png Datei wählen.']], 'dropped JPEG');
      await dropFile(page, '.skin-drop', 'dropped.png', 'image/png', skin64);
      await waitForValue(page, () => document.querySelectorAll('.skin-card')[1].querySelector('p.hint')?.textContent, null, 'dropped.png', 'dropped file');
      const beside = await dropFile(page, '.skin-card h2', 'other.png', 'image/png', skin64);
      assertEqual(beside, { overCancelled: true, dropCancelled: true }, 'drag-over and drop beside the zone');
      await page.waitForTimeout(100);
      assertEqual(await page.locator('.skin-card').nth(1).locator('p.hint').textContent(), 'dropped.png', 'file after a drop beside the zone');
      assert(new URL(page.url()).pathname === '/', `page address after the drops: ${page.url()}`);

      // upload succeeds but the following lookup fails: both notices
      await page.evaluate(() => {
        window.__fakeIpc.overrides.skin_current = () => Promise.reject('http: connection refused');
      });
      await upload.click();
      await waitForValue(page, alerts, null, [['alert error', 'http: connection refused'], ['alert ok', UPLOADED]], 'both notices');
      const last = (await calls(page, 'skin_upload')).at(-1);
      assertEqual(last, { uuid: ALICE.uuid, variant: 'classic', pngBase64: skin64.toString('base64') }, 'dropped file uploaded unchanged');

      const links = await page.locator('.skin-info a').evaluateAll((as) => as.map((a) => [a.getAttribute('href'), a.target, a.rel, a.textContent]));
      assertEqual(links.length, 3, 'skin site links');
      for (const [href, target, rel, label] of links) {
        assertEqual([target, rel.split(' ').includes('noreferrer'), label], ['_blank', true, href.replace(/^https:\/\//, '')], `link ${href}`);
      }
      assertEqual(await text(page, '.skin-info summary'), 'Wo finde ich Skins?', 'info title');
      await screenshot(page, 'skin-upload.png');
    },
  },
  {
    name: 'skin reset with its confirmation, and a lookup for an account no longer shown is dropped',
    shell: true,
    answers: {
      list_accounts: { accounts: [{ uuid: 'aaaaaaaa-1111-4222-8333-444455556666', username: 'Alice' }], active_uuid: 'aaaaaaaa-1111-4222-8333-444455556666' },
    },
    async run(page) {
      await page.locator('.nav-btn').first().waitFor();
      await go(page, SKIN, 'skin');
      await waitForValue(page, () => window.__fakeIpc.calls.filter((c) => c.command === 'skin_current').length, null, 1, 'lookup');
      assertEqual(await text(page, '.variant-pill'), 'Classic (Steve)', 'pill without a custom skin');
      assertEqual(await text(page, '.variant-btn.active'), 'ClassicSteve · 4px Arme', 'arms without a custom skin');
      const reset = page.getByRole('button', { name: 'Auf Default zurücksetzen' });

      await answerConfirm(page, false);
      await reset.click();
      assertEqual(await page.evaluate(() => window.__asked), ['Skin wirklich auf Default (Steve) zurücksetzen?'], 'question');
      assertEqual(await calls(page, 'skin_reset'), [], 'reset after declining');

      await answerConfirm(page, true);
      await page.evaluate(() => {
        window.__fakeIpc.overrides.skin_reset = () => Promise.reject('Skin-Reset fehlgeschlagen (401 Unauthorized): ');
      });
      await reset.click();
      await waitForValue(page, alerts, null, [['alert error', 'Skin-Reset fehlgeschlagen (401 Unauthorized): ']], 'refused reset');
      await page.evaluate(() => {
        window.__fakeIpc.overrides.skin_reset = () => null;
      });
      await reset.click();
      await waitForValue(page, alerts, null, [['alert ok', 'Skin auf Default zurückgesetzt.']], 'reset');
      assertEqual(await calls(page, 'skin_reset'), [{ uuid: ALICE.uuid }, { uuid: ALICE.uuid }], 'skin_reset calls');
      assertEqual((await calls(page, 'skin_current')).length, 2, 'lookups after the reset');

      // the active account changes while Alice's lookup is under way: her late answer is dropped
      await page.evaluate(() => {
        const o = window.__fakeIpc.overrides;
        window.__answers = {};
        o.skin_current = ({ uuid }) => new Promise((resolve) => (window.__answers[uuid] = resolve));
        o.list_accounts = () => ({
          accounts: [{ uuid: 'bbbbbbbb-1111-4222-8333-444455556666', username: 'Bob' }],
          active_uuid: 'bbbbbbbb-1111-4222-8333-444455556666',
        });
      });
      await go(page, HOME, 'home');
      await go(page, SKIN, 'skin');
      await waitForValue(page, () => Object.keys(window.__answers), null, [ALICE.uuid], 'Alice lookup pending');
      await emit(page, 'auth:success', null);
      await waitForValue(page, () => Object.keys(window.__answers).sort(), null, [ALICE.uuid, BOB.uuid], 'both lookups pending');
      assertEqual(await page.locator('.skin-meta span').first().textContent(), 'Bob', 'account shown');
      await page.evaluate((a) => window.__answers[a]({ url: 'http://textures.minecraft.net/texture/alice', variant: 'slim' }), ALICE.uuid);
      await page.waitForTimeout(100);
      assertEqual(await text(page, '.variant-pill'), 'Classic (Steve)', 'pill after the late answer for Alice');
      assertEqual(await text(page, '.variant-btn.active'), 'ClassicSteve · 4px Arme', 'arms after the late answer for Alice');
      await page.evaluate((b) => window.__answers[b]({ url: 'http://textures.minecraft.net/texture/bob', variant: 'slim' }), BOB.uuid);
      await waitForValue(page, () => document.querySelector('.variant-pill')?.textContent, null, 'Slim (Alex)', "pill after Bob's answer");
    },
  },
  {
    name: '3-D skin view: its chunk only with the Skin page, a drawn figure, paused without focus, gone after leaving',
    shell: false,
    async run(page, served) {
      await page.locator('.nav-btn').first().waitFor();
      const scripts = () => performance.getEntriesByType('resource').map((e) => new URL(e.name).pathname).filter((p) => p.endsWith('.js'));
      const before = await page.evaluate(scripts);
      assert(before.length > 0, 'no scripts recorded');
      await go(page, ACCOUNTS, 'accounts');
      await page.locator('.account-card').waitFor();
      const early = await page.evaluate(scripts);
      assertEqual(early.filter((p) => p.includes('Skin3DView')), [], 'the 3-D chunk before the Skin page');
      // none of the scripts loaded so far carries three.js
      const carriers = await page.evaluate(async (list) => {
        const found = [];
        for (const p of list) if ((await (await fetch(p)).text()).includes('THREE.WebGLRenderer')) found.push(p);
        return found;
      }, early);
      assertEqual(carriers, [], 'scripts with three.js before the Skin page');

      // count the animation frames the page asks for from here on
      await page.evaluate(() => {
        const raf = window.requestAnimationFrame.bind(window);
        window.__frames = 0;
        window.requestAnimationFrame = (cb) => {
          window.__frames += 1;
          return raf(cb);
        };
      });
      await go(page, SKIN, 'skin');
      const webgl = await page.evaluate(() => {
        const c = document.createElement('canvas');
        return Boolean(c.getContext('webgl2') ?? c.getContext('webgl'));
      });
      console.log(`     WebGL in this browser: ${webgl ? 'yes (3-D view)' : 'no (flat fallback)'}`);
      if (!webgl) {
        const img = page.locator('.skin-preview-wrap img.skin-body');
        await img.waitFor();
        assertEqual([await img.getAttribute('alt'), new URL(await img.getAttribute('src')).pathname], ['Aktueller Skin', `/body/${DEMO_UUID}/300`], 'fallback');
        assertEqual(await page.locator('canvas').count(), 0, 'canvases in the fallback');
        await screenshot(page, 'skin-fallback.png');
        return;
      }

      const canvas = page.locator('.skin3d-wrap canvas.skin3d-canvas');
      await canvas.waitFor();
      assertEqual(await page.locator('canvas').count(), 1, 'canvases');
      assertEqual(await canvas.evaluate((c) => [c.style.width, c.style.height]), ['280px', '380px'], 'canvas size');
      assertEqual(await text(page, '.skin3d-hint'), '🖱️ Ziehen zum Drehen · Scrollen zum Zoomen', 'hint');
      const after = await page.evaluate(scripts);
      const chunk = after.find((p) => p.includes('Skin3DView'));
      assert(chunk, `the 3-D chunk was not loaded: ${after.join(', ')}`);
      assert(await page.evaluate(async (p) => (await (await fetch(p)).text()).includes('THREE.WebGLRenderer'), chunk), 'three.js is not in the 3-D chunk');
      await waitForValue(page, (u) => performance.getEntriesByType('resource').some((e) => e.name === u), `https://crafatar.com/skins/${DEMO_UUID}`, true, 'skin texture request');
      assert(served.includes(`https://crafatar.com/skins/${DEMO_UUID}`), 'skin texture not served from the fixture');

      // the figure is drawn: shirt and trouser colours show on the canvas
      const colours = async () => {
        const png = (await canvas.screenshot()).toString('base64');
        return page.evaluate(async (b64) => {
          const img = new Image();
          img.src = `data:image/png;base64,${b64}`;
          await img.decode();
          const c = document.createElement('canvas');
          c.width = img.width;
          c.height = img.height;
          const g = c.getContext('2d');
          g.drawImage(img, 0, 0);
          const d = g.getImageData(0, 0, c.width, c.height).data;
          let shirt = 0;
          let trousers = 0;
          for (let i = 0; i < d.length; i += 4) {
            const [r, gr, b] = [d[i], d[i + 1], d[i + 2]];
            if (r < 90 && gr > 120 && b > 120 && Math.abs(gr - b) < 50) shirt += 1;
            if (b > 110 && r < 80 && gr < 90) trousers += 1;
          }
          return { shirt, trousers };
        }, png);
      };
      await page.waitForFunction(() => window.__frames > 10);
      const seen = await colours();
      assert(seen.shirt > 400 && seen.trousers > 200, `figure colours on the canvas: ${JSON.stringify(seen)}`);
      await screenshot(page, 'skin-3d.png');

      // paused while the window lacks the focus, running again with it
      assert((await framesDuring(page, 300)) > 5, 'frames while focused');
      await page.evaluate(() => {
        document.hasFocus = () => false;
        window.dispatchEvent(new Event('blur'));
      });
      assert((await framesDuring(page, 300)) <= 1, 'frames while unfocused');
      await page.evaluate(() => {
        delete document.hasFocus;
        window.dispatchEvent(new Event('focus'));
      });
      assert((await framesDuring(page, 300)) > 5, 'frames after the focus came back');

      // leaving the page takes the canvas away, frees its drawing context and stops the frames
      await page.evaluate(() => {
        window.__canvas = document.querySelector('canvas.skin3d-canvas');
      });
      await go(page, HOME, 'home');
      assertEqual(await page.locator('canvas.skin3d-canvas').count(), 0, 'canvases after leaving');
      await waitForValue(page, () => {
        const c = window.__canvas;
        const gl = c.getContext('webgl2') ?? c.getContext('webgl');
        return gl === null || gl.isContextLost();
      }, null, true, 'drawing context after leaving');
      assert((await framesDuring(page, 300)) <= 1, 'frames after leaving');
    },
  },
  {
    name: 'without WebGL the body render floats while the window has the focus, and three.js never loads',
    shell: false,
    async run(page, served) {
      await page.addInitScript(() => {
        const getContext = HTMLCanvasElement.prototype.getContext;
        HTMLCanvasElement.prototype.getContext = function (kind, ...rest) {
          return kind === 'webgl' || kind === 'webgl2' ? null : getContext.call(this, kind, ...rest);
        };
      });
      await page.reload();
      await page.locator('.nav-btn').first().waitFor();
      await go(page, SKIN, 'skin');
      const img = page.locator('.skin-preview-wrap img.skin-body');
      await img.waitFor();
      const shown = await img.evaluate(async (el) => {
        await el.decode();
        return [el.alt, new URL(el.src).href];
      });
      assertEqual(shown, ['Aktueller Skin', `https://mc-heads.net/body/${DEMO_UUID}/300`], 'body render');
      assertEqual(await page.locator('canvas, .skin3d-wrap, .skin3d-hint').count(), 0, '3-D elements');
      assert(!served.some((u) => u.includes('crafatar')), `skin texture requested: ${served.join(', ')}`);

      const first = await page.evaluate(floatOffset);
      await page.waitForTimeout(400);
      const second = await page.evaluate(floatOffset);
      assert(/^translateY\(-?[\d.e-]+px\)$/.test(second) && first !== second, `float: ${first} then ${second}`);
      const offsets = await page.evaluate(async () => {
        document.hasFocus = () => false;
        window.dispatchEvent(new Event('blur'));
        await new Promise((r) => setTimeout(r, 100));
        const a = document.querySelector('.skin-preview-wrap').style.transform;
        await new Promise((r) => setTimeout(r, 300));
        return [a, document.querySelector('.skin-preview-wrap').style.transform];
      });
      assertEqual(offsets[1], offsets[0], 'float while unfocused');
      await screenshot(page, 'skin-fallback.png');

      const scripts = await page.evaluate(() => performance.getEntriesByType('resource').map((e) => e.name).filter((n) => n.endsWith('.js')));
      assertEqual(scripts.filter((n) => n.includes('Skin3DView')), [], 'the 3-D chunk without WebGL');
    },
  },
];
