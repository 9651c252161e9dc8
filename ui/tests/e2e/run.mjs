// Browser tests of the built page (ui/dist) in headless Chromium: demo mode, and the bridge
// against a fake native bridge object injected before the page's script runs.
// Usage: npm run e2e (after npm run build). CHROMIUM overrides the browser path.
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { startStaticServer } from './static-server.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const dist = path.resolve(here, '../../dist');
const browserPath = process.env.CHROMIUM || '/usr/bin/chromium';
const screenshotDir = process.env.E2E_SCREENSHOTS || '';

const DEMO_BADGE = '🧪 Demo-Modus (Browser)';

/** Stand-in for the object the launcher window injects; runs in the page before its script. */
function installFakeIpc() {
  const fake = {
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
      if (command === 'list_instances') return Promise.resolve([]);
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

function assert(condition, message) {
  if (!condition) throw new Error(message);
}

function assertEqual(actual, expected, what) {
  const a = JSON.stringify(actual);
  const e = JSON.stringify(expected);
  assert(a === e, `${what}: expected ${e}, got ${a}`);
}

/** Each case gets a fresh page; `shell` injects the fake bridge before load. */
const cases = [
  {
    name: 'demo mode shows the badge and the page frame',
    shell: false,
    async run(page) {
      const badge = page.locator('.demo-badge');
      await badge.waitFor();
      assertEqual(await badge.textContent(), DEMO_BADGE, 'badge text');
      assertEqual(await page.title(), 'Launcher', 'title');
      assertEqual(await page.locator('html').getAttribute('lang'), 'en', 'lang');
      assert((await page.textContent('body')).includes('Morva Launcher'), 'product name missing');
      const logoWidth = await page.locator('.brand-logo').evaluate(async (img) => {
        await img.decode();
        return img.naturalWidth;
      });
      assertEqual(logoWidth, 64, 'logo width');
      const icon = await page.evaluate(async () => {
        const href = document.querySelector('link[rel=icon]')?.getAttribute('href');
        const res = await fetch(href);
        return [href, res.status, res.headers.get('content-type')];
      });
      assertEqual(icon, ['/favicon.svg', 200, 'image/svg+xml'], 'favicon');
      if (screenshotDir) await page.screenshot({ path: path.join(screenshotDir, 'demo.png') });
    },
  },
  {
    name: 'demo mode answers commands from the demo backend and refuses events',
    shell: false,
    async run(page) {
      const result = await page.evaluate(async () => {
        const { launcherApi, listenEvent, openInBrowser, isDemoMode } = window.__morva;
        const started = performance.now();
        const instances = await launcherApi.listInstances();
        const waited = performance.now() - started;
        const copy = await launcherApi.duplicateInstance('missing');
        const events = await listenEvent('game:log', () => undefined).then(
          () => 'subscribed',
          () => 'refused',
        );
        const open = await openInBrowser('https://morva.art').then(
          () => 'opened',
          () => 'refused',
        );
        return { isDemoMode, ids: instances.map((i) => i.id), waited, copy: [copy.id, copy.name], events, open };
      });
      assertEqual(result.isDemoMode, true, 'demo flag');
      assertEqual(result.ids, ['demo-morva', 'demo-kreativ'], 'demo instances');
      assert(result.waited >= 145, `demo answered after ${result.waited} ms`);
      assertEqual(result.copy, ['demo-1', 'Instanz (Kopie)'], 'duplicate of an unknown id');
      assertEqual(result.events, 'refused', 'event subscription');
      assertEqual(result.open, 'refused', 'openInBrowser');
    },
  },
  {
    name: 'with the native bridge there is no badge and commands go to it',
    shell: true,
    async run(page) {
      await page.locator('.brand-name').waitFor();
      assertEqual(await page.locator('.demo-badge').count(), 0, 'badges');
      const calls = await page.evaluate(async () => {
        const { launcherApi, isDemoMode } = window.__morva;
        await launcherApi.launchInstance('i1');
        await launcherApi.launchInstance('i1', { host: 'play.morva.art', port: 25565 });
        await launcherApi.tuningInstallHardcore();
        await window.__morva.openInBrowser('https://morva.art/team');
        return { isDemoMode, calls: window.__fakeIpc.calls, opened: window.__fakeIpc.opened };
      });
      assertEqual(calls.isDemoMode, false, 'demo flag');
      assertEqual(
        calls.calls,
        [
          { command: 'launch_instance', args: { instanceId: 'i1' } },
          {
            command: 'launch_instance',
            args: { instanceId: 'i1', server: { host: 'play.morva.art', port: 25565 } },
          },
          { command: 'tuning_install_hardcore', args: {} },
        ],
        'commands sent',
      );
      assertEqual(calls.opened, ['https://morva.art/team'], 'URLs opened');
    },
  },
  {
    name: 'invoke errors arrive as plain strings',
    shell: true,
    async run(page) {
      const reasons = await page.evaluate(async () => {
        const { launcherApi } = window.__morva;
        const reason = (p) => p.then(() => ['resolved'], (r) => [typeof r, r]);
        return [
          await reason(launcherApi.deleteInstance('abc')),
          await reason(launcherApi.skinUpload('u1', 'slim', '....')),
        ];
      });
      assertEqual(
        reasons,
        [
          ['string', 'instance not found: abc'],
          ['string', 'bad base64: Invalid byte 46'],
        ],
        'rejections',
      );
    },
  },
  {
    name: 'events reach listenEvent handlers until unsubscribed',
    shell: true,
    async run(page) {
      const seen = await page.evaluate(async () => {
        const { listenEvent } = window.__morva;
        const fake = window.__fakeIpc;
        const got = [];
        const unsubscribe = await listenEvent('game:log', (e) => got.push(e));
        fake.emit('game:log', { instance_id: 'i1', stream: 'stdout', line: 'Hallo' });
        fake.emit('game:exit', { instance_id: 'i1', code: 0 });
        unsubscribe();
        fake.emit('game:log', { instance_id: 'i1', stream: 'stderr', line: 'zu spät' });
        return { got, unlistens: fake.unlistens };
      });
      assertEqual(
        seen.got,
        [{ event: 'game:log', payload: { instance_id: 'i1', stream: 'stdout', line: 'Hallo' } }],
        'events received',
      );
      assertEqual(seen.unlistens, 1, 'native unlisten calls');
    },
  },
  {
    name: 'unsubscribing before the subscription completes still unsubscribes',
    shell: true,
    async run(page) {
      const outcome = await page.evaluate(async () => {
        const { listenEvent } = window.__morva;
        const fake = window.__fakeIpc;
        fake.holdListen = true;
        const got = [];
        const early = listenEvent('install:progress', (e) => got.push(e));
        early.unsubscribe();
        const viaPromise = listenEvent('install:progress', (e) => got.push(e));
        const left = viaPromise.then((unsubscribe) => unsubscribe());
        const before = fake.unlistens;
        fake.releaseListen();
        await early;
        await left;
        fake.emit('install:progress', { instance_id: 'i1', stage: 'assets', current: 1, total: 2 });
        return { before, after: fake.unlistens, got, left: fake.handlers.get('install:progress').size };
      });
      assertEqual(outcome.before, 0, 'unlisten calls before the subscriptions were made');
      assertEqual(outcome.after, 2, 'unlisten calls after');
      assertEqual(outcome.left, 0, 'handlers still registered');
      assertEqual(outcome.got, [], 'events received');
    },
  },
];

async function main() {
  if (!existsSync(path.join(dist, 'index.html'))) {
    console.error(`no built page in ${dist}: run npm run build first`);
    console.log('0 passed, 1 failed');
    return 1;
  }
  const server = await startStaticServer(dist);
  const profile = mkdtempSync(path.join(os.tmpdir(), 'morva-e2e-'));
  const blocked = [];
  let context;
  let passed = 0;
  let failed = 0;
  try {
    context = await chromium.launchPersistentContext(profile, {
      executablePath: browserPath,
      headless: true,
      viewport: { width: 1200, height: 760 },
      args: [
        '--no-sandbox',
        '--disable-gpu',
        '--disable-quic',
        '--no-first-run',
        '--disable-background-networking',
        '--disable-component-update',
        '--disable-sync',
        '--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1',
      ],
    });
    // nothing leaves the machine: only the local page server is reachable
    await context.route('**/*', (route) => {
      const url = new URL(route.request().url());
      if (url.hostname === '127.0.0.1') return route.continue();
      blocked.push(url.href);
      return route.abort('blockedbyclient');
    });
    for (const c of cases) {
      const page = await context.newPage();
      page.setDefaultTimeout(10_000);
      const pageErrors = [];
      page.on('pageerror', (err) => pageErrors.push(String(err)));
      if (c.shell) await page.addInitScript(installFakeIpc);
      try {
        await page.goto(`${server.origin}/?e2e`);
        await c.run(page);
        assert(pageErrors.length === 0, `page errors: ${pageErrors.join('; ')}`);
        passed += 1;
        console.log(`ok   ${c.name}`);
      } catch (err) {
        failed += 1;
        console.log(`FAIL ${c.name}\n     ${err instanceof Error ? err.message : String(err)}`);
      } finally {
        await page.close();
      }
    }
  } catch (err) {
    console.error(`browser run failed: ${err instanceof Error ? err.stack : String(err)}`);
    failed += cases.length - passed - failed;
  } finally {
    await context?.close().catch(() => undefined);
    await server.close();
    rmSync(profile, { recursive: true, force: true });
  }
  if (blocked.length > 0) console.log(`blocked requests: ${blocked.join(', ')}`);
  console.log(`${passed} passed, ${failed} failed`);
  return failed === 0 ? 0 : 1;
}

process.exitCode = await main();
