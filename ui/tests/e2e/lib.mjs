// Shared helpers of the browser tests: the fake native bridge, fixtures for outside services,
// assertions, waits and screenshots. Each file in cases/ exports `cases`, run in file-name order.
import { mkdirSync, readFileSync } from 'node:fs';
import { deflateSync } from 'node:zlib';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
export const screenshotDir = process.env.E2E_SCREENSHOTS || path.resolve(here, '../../test-results');
export const fixtures = path.join(here, 'fixtures');

export const DEMO_BADGE = '🧪 Demo-Modus (Browser)';
export const DEMO_UUID = '5b7e1c04-2d9a-4f63-8e15-a0c9d7f42b68';
export const PAGES = ['home', 'library', 'discover', 'server', 'accounts', 'team', 'skin', 'stats', 'tuning', 'settings'];
export const NAV_LABELS = ['Home', 'Modpacks', 'Entdecken', 'Server', 'Accounts', 'Team', 'Skin', 'Statistik', 'Tuning', 'Einstellungen'];

/** An instance record as `list_instances` answers it; `extra` overrides any field. */
export function instance(id, name, extra = {}) {
  return {
    id, name, version_id: '1.21.4', loader: 'fabric', min_ram_mb: 2048, max_ram_mb: 4096,
    created_at: '2026-01-01T00:00:00Z', last_played: null, modpack: null,
    pvp_boost_enabled: false, pvp_settings_enabled: false, ...extra,
  };
}

/**
 * Stand-in for the object the launcher window injects; runs in the page before its script.
 * `answers` maps command names to the value they resolve with; `apply_update` stays pending
 * until the test settles it through __fakeIpc.apply.
 */
export function installFakeIpc(answers = {}) {
  const fake = {
    apply: null,
    calls: [],
    // command -> function(args) set by a test at run time; its value (or rejection) answers the call
    overrides: {},
    opened: [],
    handlers: new Map(),
    unlistens: 0,
    // per event name: how many subscriptions were made and how many were ended
    listens: {},
    unlistensOf: {},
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
      if (typeof fake.overrides[command] === 'function') {
        return new Promise((resolve) => resolve(fake.overrides[command](args)));
      }
      if (command === 'delete_instance') return Promise.reject('instance not found: ' + args.id);
      if (command === 'skin_upload') return Promise.reject(new Error('bad base64: Invalid byte 46'));
      if (command === 'apply_update') {
        return new Promise((resolve, reject) => {
          fake.apply = { resolve, reject };
        });
      }
      if (Object.prototype.hasOwnProperty.call(answers, command)) {
        const answer = answers[command];
        // { $fn: '(args, fake) => …' }: the answer is computed in the page (may return a promise)
        if (answer && typeof answer === 'object' && typeof answer.$fn === 'string') {
          try {
            return Promise.resolve(new Function(`return (${answer.$fn})`)()(args, fake));
          } catch (err) {
            return Promise.reject(err);
          }
        }
        return Promise.resolve(answer);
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
        fake.listens[event] = (fake.listens[event] ?? 0) + 1;
        return () => {
          fake.unlistens += 1;
          fake.unlistensOf[event] = (fake.unlistensOf[event] ?? 0) + 1;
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
  // the community server's status, polled by the home and server pages: offline unless a case answers it
  if (url.hostname === 'api.mcstatus.io' && url.pathname.startsWith('/v2/status/java/')) {
    return { headers: { 'Content-Type': 'application/json' }, body: '{"online":false}' };
  }
  // the catalogue, read by the discover page when a case passes through it: no categories, no hits
  if (url.hostname === 'api.modrinth.com') {
    if (url.pathname === '/v2/tag/category') return { headers: { 'Content-Type': 'application/json' }, body: '[]' };
    if (url.pathname === '/v2/search') return { headers: { 'Content-Type': 'application/json' }, body: '{"hits":[]}' };
  }
  if (url.hostname === 'mc-heads.net') {
    if (/^\/avatar\/[^/]+\/\d+$/.test(url.pathname)) return { headers: PNG, body: readFileSync(path.join(fixtures, 'head.png')) };
    if (/^\/body\/[^/]+\/300$/.test(url.pathname)) return { headers: PNG, body: readFileSync(path.join(fixtures, 'body.png')) };
    if (/^\/avatar\/[^/]+\/64\/nohelm$/.test(url.pathname)) return { headers: PNG, body: readFileSync(path.join(fixtures, 'head.png')) };
  }
  if (url.hostname === 'crafatar.com' && /^\/skins\/[^/]+$/.test(url.pathname)) return { headers: PNG, body: skinPng(64, 64) };
  return undefined;
}

/** A PNG (RGBA, no filter) of `width`×`height` whose pixels come from `pixel(x, y)` -> [r, g, b, a]. */
export function makePng(width, height, pixel) {
  const crcTable = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; k += 1) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  const crc = (buf) => {
    let c = 0xffffffff;
    for (const b of buf) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  };
  const chunk = (type, data) => {
    const head = Buffer.alloc(8);
    head.writeUInt32BE(data.length, 0);
    head.write(type, 4, 'latin1');
    const tail = Buffer.alloc(4);
    tail.writeUInt32BE(crc(Buffer.concat([head.subarray(4), data])), 0);
    return Buffer.concat([head, data, tail]);
  };
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr.set([8, 6, 0, 0, 0], 8);
  const raw = Buffer.alloc(height * (1 + width * 4));
  for (let y = 0; y < height; y += 1) {
    for (let x = 0; x < width; x += 1) raw.set(pixel(x, y), y * (1 + width * 4) + 1 + x * 4);
  }
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', ihdr),
    chunk('IDAT', deflateSync(raw)),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

/** Colours of the test skin: skin-tone head, cyan shirt and arms, blue trousers; outer layers clear. */
export const SKIN_COLORS = { skin: [224, 172, 128, 255], shirt: [32, 200, 210, 255], trousers: [40, 60, 200, 255], eye: [255, 255, 255, 255] };

/** A skin texture in the 64×64 layout (or the older 64×32 one, `height` 32); other sizes get the same pattern. */
export function skinPng(width, height) {
  const { skin, shirt, trousers, eye } = SKIN_COLORS;
  const clear = [0, 0, 0, 0];
  return makePng(width, height, (x, y) => {
    if (y < 16) {
      if (x >= 32) return clear; // hat layer
      if (y === 12 && (x === 9 || x === 14)) return eye;
      return skin;
    }
    if (y < 32) {
      if (x < 16) return trousers; // right leg
      if (x < 40) return shirt; // body
      if (x < 56) return y < 20 ? skin : shirt; // right arm, hand-coloured top
      return clear;
    }
    if (y < 48) return clear; // outer layers of body and limbs
    if (x < 16) return clear;
    if (x < 32) return trousers; // left leg
    if (x < 48) return shirt; // left arm
    return clear;
  });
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
