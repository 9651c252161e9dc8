// Browser tests of the built page (ui/dist) in headless Chromium: demo mode, and the bridge
// against a fake native bridge object injected before the page's script runs. Outside services
// (rank list, avatar images) are answered from fixtures/; every other outside request is refused.
// Usage: npm run e2e (after npm run build). CHROMIUM overrides the browser path, E2E_DIST the built
// page (default ui/dist), E2E_SCREENSHOTS the screenshot folder (default ui/test-results),
// E2E_ONLY a comma-separated list of case-file name parts to run (default: every file in cases/).
import { existsSync, mkdtempSync, readdirSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { chromium } from 'playwright-core';
import { startStaticServer } from './static-server.mjs';
import { assert, fixtureFor, installFakeIpc } from './lib.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const dist = path.resolve(process.env.E2E_DIST || path.resolve(here, '../../dist'));
const browserPath = process.env.CHROMIUM || '/usr/bin/chromium';

async function loadCases() {
  const only = (process.env.E2E_ONLY || '').split(',').filter(Boolean);
  const dir = path.join(here, 'cases');
  const files = readdirSync(dir).filter((f) => f.endsWith('.mjs')).sort();
  const all = [];
  for (const f of files) {
    if (only.length > 0 && !only.some((o) => f.includes(o))) continue;
    const mod = await import(pathToFileURL(path.join(dir, f)).href);
    for (const c of mod.cases) all.push({ ...c, name: `${f.replace(/\.mjs$/, '')}: ${c.name}` });
  }
  return all;
}

async function main() {
  const cases = await loadCases();
  if (!existsSync(path.join(dist, 'index.html'))) {
    console.error(`no built page in ${dist}: run npm run build first`);
    console.log('0 passed, 1 failed');
    return 1;
  }
  const server = await startStaticServer(dist);
  const profile = mkdtempSync(path.join(os.tmpdir(), 'morva-e2e-'));
  const blocked = [];
  let served = [];
  let current;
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
    // nothing leaves the machine: the local page server, the outside services from fixtures
    await context.route('**/*', async (route) => {
      const url = new URL(route.request().url());
      if (url.hostname === '127.0.0.1') return route.continue();
      const special = await current?.respond?.(url);
      const answer = special ?? fixtureFor(url);
      if (!answer) {
        blocked.push(url.href);
        return route.abort('blockedbyclient');
      }
      served.push(url.href);
      return route.fulfill({
        status: answer.status ?? 200,
        headers: { 'Access-Control-Allow-Origin': '*', ...answer.headers },
        body: answer.body ?? '',
      });
    });
    for (const c of cases) {
      const page = await context.newPage();
      page.setDefaultTimeout(10_000);
      const pageErrors = [];
      page.on('pageerror', (err) => pageErrors.push(String(err)));
      page.on('dialog', (dialog) => {
        pageErrors.push(`unexpected dialog: ${dialog.message()}`);
        void dialog.dismiss();
      });
      if (c.shell) await page.addInitScript(installFakeIpc, c.answers ?? {});
      current = c;
      served = [];
      const blockedBefore = blocked.length;
      try {
        // routes a case needs from the first request on (e.g. a page's code held back)
        if (c.beforeLoad) await c.beforeLoad(page);
        await page.goto(`${server.origin}/?e2e`);
        await c.run(page, served);
        assert(pageErrors.length === 0, `page errors: ${pageErrors.join('; ')}`);
        assert(blocked.length === blockedBefore, `refused outside requests: ${blocked.slice(blockedBefore).join(', ')}`);
        passed += 1;
        console.log(`ok   ${c.name}`);
      } catch (err) {
        failed += 1;
        console.log(`FAIL ${c.name}\n     ${err instanceof Error ? err.message : String(err)}`);
      } finally {
        // local storage is shared by the cases: leave none behind
        await page.evaluate(() => localStorage.clear()).catch(() => undefined);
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
