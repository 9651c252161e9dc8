// Shared helpers of the browser tests: the fake native bridge, fixtures for outside services,
// assertions, waits and screenshots. Each file in cases/ exports `cases`, run in file-name order.
import { mkdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
export const screenshotDir = process.env.E2E_SCREENSHOTS || path.resolve(here, '../../test-results');
export const fixtures = path.join(here, 'fixtures');

export const DEMO_BADGE = '🧪 Demo-Modus (Browser)';
export const DEMO_UUID = '5b7e1c04-2d9a-4f63-8e15-a0c9d7f42b68';
export const PAGES = ['home', 'library', 'discover', 'server', 'accounts', 'team', 'skin', 'stats', 'tuning', 'settings'];
export const NAV_LABELS = ['Home', 'Modpacks', 'Entdecken', 'Server', 'Accounts', 'Team', 'Skin', 'Statistik', 'Tuning', 'Einstellungen'];

/**
 * Stand-in for the object the launcher window injects; runs in the page before its script.
 * `answers` maps command names to the value they resolve with; `apply_update` stays pending
 * until the test settles it through __fakeIpc.apply.
 */
export function installFakeIpc(answers = {}) {
  const fake = {
    apply: null,
    calls: [],
    opened: [],
    handlers: new Map(),
    unlistens: 0,
    holdListen: false,
    held: [],
    emit(event, payload) {
      for (const h of [...(fake.handlers.get(event) ?? [])]) h({ event, payload });
    },
    releaseListen() {
      for (const done of fake.held.splice(0)) done();
    },
  };
  window.__fakeIpc = fake;
  window.morvaIpc = {
    invoke(command, args) {
      fake.calls.push({ command, args });
      if (command === 'delete_instance') return Promise.reject('instance not found: ' + args.id);
      if (command === 'skin_upload') return Promise.reject(new Error('bad base64: Invalid byte 46'));
      if (command === 'apply_update') {
        return new Promise((resolve, reject) => {
          fake.apply = { resolve, reject };
        });
      }
      if (Object.prototype.hasOwnProperty.call(answers, command)) {
        return Promise.resolve(answers[command]);
      }
      if (command === 'list_instances') return Promise.resolve([]);
      if (command === 'list_accounts') return Promise.resolve({ accounts: [], active_uuid: null });
      return Promise.resolve(null);
    },
    listen(event, handler) {
      const subscribe = () => {
        const set = fake.handlers.get(event) ?? new Set();
        set.add(handler);
        fake.handlers.set(event, set);
        return () => {
          fake.unlistens += 1;
          set.delete(handler);
        };
      };
      if (!fake.holdListen) return Promise.resolve(subscribe());
      return new Promise((resolve) => fake.held.push(() => resolve(subscribe())));
    },
    openUrl(url) {
      fake.opened.push(url);
      return Promise.resolve();
    },
  };
}

export const PNG = { 'Content-Type': 'image/png' };

/** The fixture answering an outside request, or undefined to refuse it. */
export function fixtureFor(url) {
  if (url.pathname.endsWith('/ranks.json')) {
    return { headers: { 'Content-Type': 'application/json' }, body: readFileSync(path.join(fixtures, 'ranks.json')) };
  }
  if (url.hostname === 'mc-heads.net') {
    if (/^\/avatar\/[^/]+\/\d+$/.test(url.pathname)) return { headers: PNG, body: readFileSync(path.join(fixtures, 'head.png')) };
    if (/^\/body\/[^/]+\/300$/.test(url.pathname)) return { headers: PNG, body: readFileSync(path.join(fixtures, 'body.png')) };
  }
  return undefined;
}

export function assert(condition, message) {
  if (!condition) throw new Error(message);
}

export function assertEqual(actual, expected, what) {
  const a = JSON.stringify(actual);
  const e = JSON.stringify(expected);
  assert(a === e, `${what}: expected ${e}, got ${a}`);
}

/** Waits until the page function returns `expected` (compared as JSON). */
export async function waitForValue(page, fn, arg, expected, what) {
  const want = JSON.stringify(expected);
  try {
    await page.waitForFunction(([f, a, w]) => JSON.stringify(new Function(`return (${f})`)()(a)) === w, [fn.toString(), arg, want], { timeout: 3000 });
  } catch {
    const got = await page.evaluate(([f, a]) => new Function(`return (${f})`)()(a), [fn.toString(), arg]);
    throw new Error(`${what}: expected ${want}, got ${JSON.stringify(got)}`);
  }
}

export const shownPage = () => document.querySelector('.content .page')?.getAttribute('data-page') ?? null;

export async function expectPage(page, id, what) {
  await waitForValue(page, shownPage, null, id, what);
  const active = await page.locator('.nav-btn.active .nav-label').allTextContents();
  assertEqual(active, [NAV_LABELS[PAGES.indexOf(id)]], `${what}: active navigation button`);
}

export const rootVars = (names) => {
  const style = document.documentElement.style;
  return Object.fromEntries(names.map((n) => [n, style.getPropertyValue(n)]));
};

export async function openPalette(page) {
  await page.keyboard.press('Control+k');
  await page.locator('.palette-input').waitFor();
  await waitForValue(page, () => document.activeElement?.className ?? '', null, 'palette-input', 'palette focus');
}

export async function runPalette(page, query) {
  await openPalette(page);
  await page.keyboard.type(query);
  await page.keyboard.press('Enter');
  await page.locator('.palette').waitFor({ state: 'detached' });
}

export async function screenshot(page, name) {
  mkdirSync(screenshotDir, { recursive: true });
  const file = path.join(screenshotDir, name);
  await page.screenshot({ path: file, animations: 'disabled' });
  console.log(`     screenshot ${file}`);
}
