// The library page: instances, launches with progress, log and exit, crash help, mods and packs, FPS boost.
import { DEMO_UUID, assert, assertEqual, waitForValue, expectPage, runPalette, screenshot, instance } from '../lib.mjs';

const JSON_TYPE = { 'Content-Type': 'application/json' };
const SIGNED_IN = { accounts: [{ uuid: DEMO_UUID, username: 'Tester' }], active_uuid: DEMO_UUID };
const SIGNED_OUT = { accounts: [], active_uuid: null };

/**
 * Outside requests: the home page's server status (offline), and the catalogue's version lists that
 * `catalogue` maps project id -> versions (anything else: 404).
 */
function responder(catalogue = {}) {
  return (url) => {
    if (url.hostname === 'api.mcstatus.io') return { headers: JSON_TYPE, body: JSON.stringify({ online: false }) };
    if (url.hostname === 'api.modrinth.com') {
      const m = /^\/v2\/project\/([^/]+)\/version$/.exec(url.pathname);
      const versions = m ? catalogue[decodeURIComponent(m[1])] : undefined;
      if (versions) return { headers: JSON_TYPE, body: JSON.stringify(versions) };
      return { status: 404, headers: JSON_TYPE, body: '{}' };
    }
    return undefined;
  };
}

function mod(filename, extra = {}) {
  return {
    filename,
    size: 2_000_000,
    enabled: true,
    project_id: null,
    version_id: null,
    version_number: null,
    project_title: null,
    icon_url: null,
    ...extra,
  };
}

const release = (id, type = 'release') => ({ id, type, url: '', time: '', releaseTime: '', sha1: '' });

/**
 * A small backend in the page, behind the fake native bridge: it keeps instances, mods and packs, records
 * every call in __fakeIpc.calls, fails the commands named in `fail`, keeps `fps_boost` pending until the
 * test settles it, and records alerts and confirmations instead of showing them.
 */
function installBackend(init) {
  const fake = window.__fakeIpc;
  const st = Object.assign(window.__lib = { seq: 0, alerts: [], confirms: [], fail: {}, fixMissing: [], fps: null }, init);
  window.alert = (m) => void st.alerts.push(String(m));
  window.confirm = (m) => {
    st.confirms.push(String(m));
    return true;
  };
  const clone = (v) => JSON.parse(JSON.stringify(v));
  const find = (id) => st.instances.find((i) => i.id === id);
  const modsOf = (id) => (st.mods[id] = st.mods[id] ?? []);
  const handlers = {
    list_instances: () => clone(st.instances),
    list_versions: () => clone(st.versions),
    create_instance: (a) => {
      const made = { ...clone(st.instances[0] ?? st.template), id: `new-${++st.seq}`, name: a.name, version_id: a.versionId, loader: 'vanilla' };
      st.instances.push(made);
      return clone(made);
    },
    set_instance_loader: (a) => void (find(a.id).loader = a.loader) ?? null,
    duplicate_instance: (a) => {
      const copy = { ...clone(find(a.id)), id: `copy-${++st.seq}`, name: `${find(a.id).name} (Kopie)` };
      st.instances.push(copy);
      return clone(copy);
    },
    delete_instance: (a) => {
      st.instances = st.instances.filter((i) => i.id !== a.id);
      return null;
    },
    update_instance_ram: (a) => {
      Object.assign(find(a.id), { min_ram_mb: a.minRamMb, max_ram_mb: a.maxRamMb });
      return null;
    },
    set_pvp_settings: (a) => {
      find(a.instanceId).pvp_settings_enabled = a.enable;
      return a.enable;
    },
    list_instance_mods: (a) => clone(modsOf(a.instanceId)),
    set_mod_enabled: (a) => {
      const m = modsOf(a.instanceId).find((x) => x.filename === a.filename);
      if (m) m.enabled = a.enabled;
      return null;
    },
    remove_instance_mod: (a) => {
      st.mods[a.instanceId] = modsOf(a.instanceId).filter((x) => x.filename !== a.filename);
      return null;
    },
    install_mod: ({ args }) => {
      const list = modsOf(args.instance_id).filter((x) => x.filename !== args.filename);
      list.push({ filename: args.filename, size: 1000, enabled: true, project_id: args.project_id, version_id: args.version_id, version_number: args.version_number, project_title: args.project_title ?? null, icon_url: args.icon_url ?? null });
      st.mods[args.instance_id] = list;
      return list[list.length - 1];
    },
    list_instance_resources: () => clone(st.packs ?? []),
    analyze_crash: () => clone(st.analysis),
    fix_missing_mod: () => (st.fixMissing.length > 0 ? st.fixMissing.shift() : true),
    fix_oom: (a) => {
      find(a.instanceId).max_ram_mb = a.newMaxRamMb;
      return null;
    },
    fps_boost: () => new Promise((resolve, reject) => (st.fps = { resolve, reject })),
  };
  window.morvaIpc.invoke = (command, args) => {
    fake.calls.push({ command, args });
    if (Object.prototype.hasOwnProperty.call(st.fail, command)) return Promise.reject(st.fail[command]);
    const handler = handlers[command];
    if (command === 'list_accounts') return Promise.resolve(st.accounts);
    return new Promise((resolve) => resolve(handler ? handler(args ?? {}) : null));
  };
}

async function start(page, init) {
  await page.evaluate(installBackend, init);
  await page.locator('.nav-btn', { hasText: 'Modpacks' }).click();
  await expectPage(page, 'library', 'library page');
  await page.waitForFunction(() => ['install:progress', 'game:log', 'game:exit'].every((e) => window.__fakeIpc.handlers.get(e)?.size > 0));
}

/** The calls of these commands since the test's backend started, in order. */
async function callsOf(page, commands) {
  return page.evaluate((names) => window.__fakeIpc.calls.filter((c) => names.includes(c.command)), commands);
}

async function emit(page, event, payload) {
  await page.evaluate(([e, p]) => window.__fakeIpc.emit(e, p), [event, payload]);
}

const rowNames = () => [...document.querySelectorAll('.instance-row .instance-name')].map((e) => e.textContent);
const selectedName = () => document.querySelector('.instance-detail h2')?.firstChild?.textContent?.trim() ?? null;
const actionTexts = () => [...document.querySelectorAll('.instance-detail .actions')][0]?.innerText.split('\n').map((t) => t.trim()).filter(Boolean) ?? [];
const logLines = () => [...document.querySelectorAll('.log-pane .log-line')].map((e) => [e.className, e.textContent]);

/** Opens the Modpacks page of the demo and waits for its two instances. */
async function openDemoLibrary(page) {
  await page.locator('.nav-btn', { hasText: 'Modpacks' }).click();
  await expectPage(page, 'library', 'library page');
  await waitForValue(page, rowNames, null, ['Morva Server', 'Kreativ Welt'], 'rows');
}

export const cases = [
  {
    // the page's entry animation gives it a transform, which makes it the frame of anything fixed inside it
    name: 'a dialog opened while the page still moves in stands centred in the window and stays there',
    shell: false,
    respond: responder(),
    async run(page) {
      await openDemoLibrary(page);
      const place = () => {
        const r = (sel) => {
          const b = document.querySelector(sel).getBoundingClientRect();
          return [Math.round(b.left), Math.round(b.top), Math.round(b.right), Math.round(b.bottom)];
        };
        return { window: [0, 0, innerWidth, innerHeight], backdrop: r('.modal-backdrop'), dialog: r('.modal') };
      };
      for (const [opener, dialog] of [['+ Neues Modpack', '.modal[aria-label="Neues Modpack"]'], ['🗑 Löschen', '.confirm-modal']]) {
        // held in the middle of its entry animation
        await page.evaluate(() => { document.querySelector('.content .page').style.transform = 'translateY(6px)'; });
        await page.getByRole('button', { name: opener }).click();
        await page.locator(dialog).waitFor();
        await page.waitForTimeout(300); // the dialog's own entry animation
        const moving = await page.evaluate(place);
        assertEqual(moving.backdrop, moving.window, `${opener}: the backdrop covers the window`);
        const [, top, , bottom] = moving.dialog;
        assert(top >= 0 && bottom <= moving.window[3], `${opener}: the dialog lies in the window: ${moving.dialog}`);
        assert(Math.abs(top + bottom - moving.window[3]) <= 2, `${opener}: the dialog is centred: ${moving.dialog}`);
        await page.evaluate(() => { document.querySelector('.content .page').style.transform = ''; });
        assertEqual(await page.evaluate(place), moving, `${opener}: the dialog stays where it was once the page stands`);
        await page.locator('.modal-backdrop').click({ position: { x: 5, y: 5 } });
        await page.locator(dialog).waitFor({ state: 'detached' });
      }
    },
  },
  {
    name: 'demo: list, create with Fabric, duplicate, delete with confirmation, a vanilla instance without mods',
    shell: false,
    respond: responder(),
    async run(page) {
      await openDemoLibrary(page);
      assertEqual(await page.locator('.page-header .hint').textContent(), '2 Modpacks', 'count');
      assertEqual(await page.evaluate(selectedName), 'Morva Server', 'first instance selected');
      await waitForValue(page, () => [...document.querySelectorAll('.installed-mod-name')].map((e) => e.textContent), null, ['Sodium', 'Morva Client'], 'demo mods');
      await screenshot(page, 'library-demo.png');

      await page.getByRole('button', { name: '+ Neues Modpack' }).click();
      const dialog = page.locator('.modal');
      await dialog.getByText('1.20.1').waitFor();
      assertEqual(await page.evaluate(() => document.activeElement?.getAttribute('placeholder')), 'z.B. Vanilla 1.21', 'name field focused');
      assertEqual(await dialog.locator('.loader-tab.active .loader-tab-label').textContent(), '🧵 Fabric', 'Fabric chosen at first');
      assert(await dialog.getByRole('button', { name: 'Erstellen' }).isDisabled(), 'Erstellen disabled without a name');
      await dialog.locator('#create-name').fill('   ');
      assert(await dialog.getByRole('button', { name: 'Erstellen' }).isDisabled(), 'Erstellen disabled for a blank name');
      await dialog.locator('#create-name').fill('  Neue Welt ');
      await dialog.locator('#create-search').fill('1.20');
      await waitForValue(page, () => [...document.querySelectorAll('.version-row .version-id')].map((e) => e.textContent), null, ['1.20.4', '1.20.1'], 'filtered versions');
      await dialog.getByText('1.20.1').click();
      await screenshot(page, 'library-create.png');
      await dialog.getByRole('button', { name: 'Erstellen' }).click();
      await dialog.waitFor({ state: 'detached' });
      await waitForValue(page, rowNames, null, ['Morva Server', 'Kreativ Welt', 'Neue Welt'], 'rows after create');
      assertEqual(await page.evaluate(selectedName), 'Morva Server', 'the new instance is not selected');
      await page.locator('.instance-row', { hasText: 'Neue Welt' }).click();
      assertEqual(await page.locator('.instance-detail .detail-title .hint').textContent(), '🧵 Fabric · Minecraft 1.20.1 · ⏱️ Noch nicht gespielt', 'new instance meta');

      await page.getByRole('button', { name: '▸ Erweitert (für Profis)' }).click();
      await page.getByRole('button', { name: 'Duplizieren' }).click();
      await waitForValue(page, selectedName, null, 'Neue Welt (Kopie)', 'the copy is selected');
      assertEqual(await page.locator('.page-header .hint').textContent(), '4 Modpacks', 'count after duplicate');

      await page.getByRole('button', { name: '🗑 Löschen' }).click();
      const confirm = page.locator('.confirm-modal');
      assertEqual(await confirm.locator('p').textContent(), 'Neue Welt (Kopie) wird endgültig entfernt. Alle Welt-Daten und Mods gehen verloren.', 'confirmation text');
      await screenshot(page, 'library-delete-confirm.png');
      await page.locator('.modal-backdrop').click({ position: { x: 5, y: 5 } });
      await confirm.waitFor({ state: 'detached' });
      assertEqual(await page.evaluate(rowNames), ['Morva Server', 'Kreativ Welt', 'Neue Welt', 'Neue Welt (Kopie)'], 'a click beside cancels');
      await page.getByRole('button', { name: 'Modpack löschen' }).click();
      await confirm.getByRole('button', { name: 'Löschen' }).click();
      await waitForValue(page, rowNames, null, ['Morva Server', 'Kreativ Welt', 'Neue Welt'], 'rows after delete');
      assertEqual(await page.evaluate(selectedName), 'Morva Server', 'selection after delete');

      await page.locator('.instance-row', { hasText: 'Kreativ Welt' }).click();
      assertEqual(await page.locator('.content-tab').allTextContents(), ['🎨 Resource Packs', '✨ Shader'], 'vanilla tabs');
      assertEqual(await page.locator('.quick-option-title').allTextContents(), ['⚔ PvP-Modus'], 'vanilla quick options');
      await waitForValue(page, () => [...document.querySelectorAll('.installed-mod-row')].map((r) => [r.className, r.querySelector('.installed-mod-name').textContent, r.querySelector('.instance-meta').textContent]), null,
        [['installed-mod-row', 'MorvaPack', '8.1 MB'], ['installed-mod-row disabled', 'Faithful32', '22.9 MB · deaktiviert']], 'resource packs of the vanilla instance');
      await page.getByRole('button', { name: '▶ Spielen' }).click();
      await waitForValue(page, actionTexts, null, ['starting'], 'demo launch stays at starting');
      assertEqual(await page.locator('.instance-row.active .dot').getAttribute('title'), 'Lädt', 'row dot');

      await page.locator('.fav-toggle').click();
      await waitForValue(page, rowNames, null, ['⭐ Kreativ Welt', 'Morva Server', 'Neue Welt'], 'favourite first');
      assertEqual([await page.locator('.fav-toggle').textContent(), await page.locator('.fav-toggle').getAttribute('title')], ['⭐', 'Favorit entfernen'], 'favourite switch');
      await page.getByTitle('Icon ändern').click();
      assertEqual(await page.locator('.emoji-menu .emoji-choice').count(), 17, 'sixteen icons and none');
      await page.locator('.emoji-choice', { hasText: '🐉' }).click();
      assertEqual(await page.locator('.emoji-menu').count(), 0, 'menu closed by a choice');
      assertEqual([await page.locator('.instance-icon.big').textContent(), await page.locator('.instance-row.active .instance-icon').textContent()], ['🐉', '🐉'], 'icon set');
      await page.getByTitle('Icon ändern').click();
      await page.getByTitle('Kein Icon').click();
      assertEqual(await page.locator('.instance-icon.big').textContent(), 'K', 'icon removed');
      await page.locator('.fav-toggle').click();
      await waitForValue(page, rowNames, null, ['Morva Server', 'Kreativ Welt', 'Neue Welt'], 'favourite removed');
    },
  },
  {
    name: 'create: vanilla calls only create_instance, Fabric sets the loader, at most 200 versions, failures alerted',
    shell: true,
    answers: { list_accounts: SIGNED_IN },
    respond: responder(),
    async run(page) {
      const versions = Array.from({ length: 250 }, (_, i) => release(`1.${250 - i}`));
      versions.splice(1, 0, release('24w10a', 'snapshot'));
      await start(page, { accounts: SIGNED_IN, instances: [], mods: {}, versions, template: instance('t', 'T') });
      assertEqual(await page.locator('.instance-list .empty p').textContent(), 'Noch keine Modpacks.', 'empty list');
      assertEqual(await page.locator('.page-header .hint').textContent(), '0 Modpacks', 'count');
      assertEqual(await page.locator('.instance-detail').innerText(), '👈\nWähle links ein Modpack aus —\noder erstell ein neues!', 'empty detail');
      await page.getByRole('button', { name: 'Erstes Modpack erstellen' }).click();
      const dialog = page.locator('.modal');
      await waitForValue(page, () => document.querySelectorAll('.version-row').length, null, 200, 'rows shown of 251');
      assertEqual(await dialog.locator('.version-row.active .version-id').textContent(), '1.250', 'first version selected');
      assertEqual(await dialog.locator('.version-row').nth(1).locator('.tag').getAttribute('class'), 'tag snapshot', 'type tag');
      await dialog.getByText('Snapshots zeigen').click();
      await waitForValue(page, () => window.__fakeIpc.calls.filter((c) => c.command === 'list_versions').map((c) => c.args.includeSnapshots), null, [false, true], 'list_versions calls');

      await dialog.locator('#create-name').fill('Nur Vanilla');
      await dialog.locator('.loader-tab', { hasText: 'Vanilla' }).click();
      await dialog.getByRole('button', { name: 'Erstellen' }).click();
      await dialog.waitFor({ state: 'detached' });
      await waitForValue(page, rowNames, null, ['Nur Vanilla'], 'rows');

      await page.getByRole('button', { name: '+ Neues Modpack' }).click();
      await dialog.locator('#create-name').fill('Mit Fabric');
      await dialog.locator('.version-row', { hasText: '1.249' }).click();
      await dialog.getByRole('button', { name: 'Erstellen' }).click();
      await dialog.waitFor({ state: 'detached' });
      await waitForValue(page, rowNames, null, ['Nur Vanilla', 'Mit Fabric'], 'rows');
      assertEqual(
        (await callsOf(page, ['create_instance', 'set_instance_loader'])).map((c) => [c.command, c.args]),
        [
          ['create_instance', { name: 'Nur Vanilla', versionId: '1.250' }],
          ['create_instance', { name: 'Mit Fabric', versionId: '1.249' }],
          ['set_instance_loader', { id: 'new-2', loader: 'fabric' }],
        ],
        'create calls',
      );

      await page.evaluate(() => (window.__lib.fail.set_instance_loader = 'instance not found: new-3'));
      await page.getByRole('button', { name: '+ Neues Modpack' }).click();
      await dialog.locator('#create-name').fill('Kaputt');
      await dialog.locator('.loader-tab', { hasText: 'Quilt' }).click();
      await dialog.getByRole('button', { name: 'Erstellen' }).click();
      await waitForValue(page, () => window.__lib.alerts, null, ['instance not found: new-3'], 'alert');
      assertEqual(await dialog.getByRole('button', { name: 'Erstellen' }).isEnabled(), true, 'dialog open and usable again');
      await page.locator('.modal-backdrop').click({ position: { x: 5, y: 5 } });
      await dialog.waitFor({ state: 'detached' });
    },
  },
  {
    name: 'RAM editor rules; PvP switch; a reload keeps the current selection',
    shell: true,
    answers: { list_accounts: SIGNED_IN },
    respond: responder(),
    async run(page) {
      await start(page, { accounts: SIGNED_IN, instances: [instance('a', 'Alpha', { loader: 'vanilla', min_ram_mb: 3072, max_ram_mb: 6144 }), instance('b', 'Beta', { loader: 'vanilla' })], mods: {}, versions: [] });
      const heads = () => [...document.querySelectorAll('.ram-row')].map((r) => [r.querySelector('.ram-label').textContent, r.querySelector('.ram-value').textContent]);
      await waitForValue(page, heads, null, [['Max', '6GB'], ['Min', '3GB']], 'RAM heads');
      const max = page.locator('.ram-row[data-ram=max] input');
      const min = page.locator('.ram-row[data-ram=min] input');
      assertEqual([await max.getAttribute('min'), await max.getAttribute('max'), await max.getAttribute('step')], ['1024', '32768', '512'], 'Max range');
      assertEqual([await min.getAttribute('min'), await min.getAttribute('max')], ['512', '6144'], 'Min range');
      await max.fill('7680');
      await waitForValue(page, heads, null, [['Max', '7.5GB'], ['Min', '3GB']], 'shown while moving');
      assertEqual(await callsOf(page, ['update_instance_ram']), [], 'nothing stored before the release');
      await max.dispatchEvent('pointerup');
      await min.fill('2560');
      await min.dispatchEvent('pointerup');
      await max.fill('1536');
      await max.dispatchEvent('pointerup');
      await waitForValue(page, heads, null, [['Max', '2.5GB'], ['Min', '2.5GB']], 'maximum raised to the minimum');
      assertEqual((await callsOf(page, ['update_instance_ram'])).map((c) => c.args), [
        { id: 'a', minRamMb: 3072, maxRamMb: 7680 },
        { id: 'a', minRamMb: 2560, maxRamMb: 7680 },
        { id: 'a', minRamMb: 2560, maxRamMb: 2560 },
      ], 'stored values');
      await page.locator('.instance-row', { hasText: 'Beta' }).click();
      await waitForValue(page, heads, null, [['Max', '4GB'], ['Min', '2GB']], 'values of another instance');

      // opened for Beta from the palette, the user picks Alpha: the reload after the PvP switch keeps Alpha
      await runPalette(page, 'Öffne: Beta');
      await waitForValue(page, selectedName, null, 'Beta', 'opened for Beta');
      await page.locator('.instance-row', { hasText: 'Alpha' }).click();
      const pvp = page.locator('.quick-option[data-option=pvp] .toggle-switch');
      assertEqual(await pvp.getAttribute('title'), 'Einschalten', 'PvP switch off');
      await pvp.click();
      await waitForValue(page, () => document.querySelector('.pvp-on-tag')?.textContent ?? null, null, 'AN', 'PvP on after the reload');
      assertEqual(await page.evaluate(selectedName), 'Alpha', 'selection kept by the reload');
      assertEqual((await callsOf(page, ['set_pvp_settings'])).map((c) => c.args), [{ instanceId: 'a', enable: true }], 'set_pvp_settings');
      await page.evaluate(() => (window.__lib.fail.set_pvp_settings = 'instance not found: a'));
      await pvp.click();
      await waitForValue(page, () => window.__lib.alerts, null, ['PvP-Modus fehlgeschlagen: instance not found: a'], 'PvP failure alert');
    },
  },
  {
    name: 'launch without an account opens the accounts page and counts nothing',
    shell: true,
    answers: { list_accounts: SIGNED_OUT },
    respond: responder(),
    async run(page) {
      await start(page, { accounts: SIGNED_OUT, instances: [instance('a', 'Alpha'), instance('b', 'Beta')], mods: {}, versions: [] });
      await page.getByRole('button', { name: '▶ Spielen' }).click();
      await expectPage(page, 'accounts', 'accounts page without an account');
      assertEqual(await callsOf(page, ['launch_instance']), [], 'no launch');
      assertEqual(await page.evaluate(() => localStorage.getItem('morva-playstats')), null, 'no launch counted');
    },
  },
  {
    name: 'launch with progress, log (500 lines, as text), stop, exit with code 0 or null, a failed launch',
    shell: true,
    answers: { list_accounts: SIGNED_IN },
    respond: responder(),
    async run(page) {
      await start(page, { accounts: SIGNED_IN, instances: [instance('a', 'Alpha'), instance('b', 'Beta')], mods: {}, versions: [] });
      await page.getByRole('button', { name: '🚀 Auf play.morva.art spielen' }).click();
      await waitForValue(page, actionTexts, null, ['starting'], 'first stage');
      assertEqual(JSON.parse(await page.evaluate(() => localStorage.getItem('morva-playstats'))).a.launches, 1, 'launch counted');
      await emit(page, 'install:progress', { instance_id: 'a', stage: 'libraries', current: 2, total: 5 });
      await waitForValue(page, actionTexts, null, ['libraries 2/5'], 'stage with count');
      assertEqual(await page.locator('.progress-fill').evaluate((e) => e.style.width), '40%', 'progress bar');
      assertEqual(await page.locator('.instance-row.active .dot').getAttribute('class'), 'dot installing', 'row dot');
      await emit(page, 'install:progress', { instance_id: 'modpack', stage: 'modpack-files', current: 1, total: 3 });
      await emit(page, 'install:progress', { instance_id: 'b', stage: 'manifest', current: 0, total: 0 });
      await page.locator('.instance-row', { hasText: 'Beta' }).click();
      await waitForValue(page, actionTexts, null, ['manifest'], 'the other instance installs by itself');
      assertEqual(await page.locator('.progress-bar').count(), 0, 'no bar without a total');
      await page.locator('.instance-row', { hasText: 'Alpha' }).click();
      await screenshot(page, 'library-installing.png');

      await emit(page, 'game:log', { instance_id: 'a', stream: 'stdout', line: '<b>Hallo</b> & <img src=x onerror=alert(1)>' });
      await emit(page, 'game:log', { instance_id: 'b', stream: 'stdout', line: 'from b' });
      await emit(page, 'game:log', { instance_id: 'a', stream: 'stderr', line: '[WARN] Grüße' });
      await waitForValue(page, actionTexts, null, ['⏹ Stoppen'], 'running');
      assertEqual(await page.evaluate(logLines), [['log-line stdout', '<b>Hallo</b> & <img src=x onerror=alert(1)>'], ['log-line stderr', '[WARN] Grüße']], 'log lines of this instance, as text');
      assertEqual(await page.locator('.log-pane img, .log-pane b').count(), 0, 'no markup from the log');
      await page.evaluate(() => {
        for (let i = 0; i < 600; i += 1) window.__fakeIpc.emit('game:log', { instance_id: 'a', stream: 'stdout', line: `line ${i}` });
      });
      await waitForValue(page, () => { const l = document.querySelectorAll('.log-pane .log-line'); return [l.length, l[0]?.textContent, l[l.length - 1]?.textContent]; }, null, [500, 'line 100', 'line 599'], 'the newest 500 lines');
      await page.locator('[data-card=log]').scrollIntoViewIfNeeded();
      await screenshot(page, 'library-running-log.png');

      await page.getByRole('button', { name: '⏹ Stoppen' }).click();
      await emit(page, 'game:exit', { instance_id: 'a', code: null });
      await waitForValue(page, actionTexts, null, ['🚀 Auf play.morva.art spielen', '▶ Spielen', '🗑 Löschen'], 'idle after the exit');
      await emit(page, 'game:exit', { instance_id: 'b', code: 0 });
      await page.locator('.instance-row', { hasText: 'Beta' }).click();
      await waitForValue(page, actionTexts, null, ['🚀 Auf play.morva.art spielen', '▶ Spielen', '🗑 Löschen'], 'b idle');
      assertEqual((await callsOf(page, ['launch_instance', 'stop_instance', 'analyze_crash'])).map((c) => [c.command, c.args]), [
        ['launch_instance', { instanceId: 'a', server: { host: 'play.morva.art', port: 25565 } }],
        ['stop_instance', { instanceId: 'a' }],
      ], 'calls');
      assertEqual(await page.locator('.crash-modal').count(), 0, 'no crash dialog');

      await page.evaluate(() => (window.__lib.fail.launch_instance = 'no account selected'));
      await page.getByRole('button', { name: '▶ Spielen' }).click();
      await waitForValue(page, () => document.querySelector('.instance-detail .error-box')?.textContent, null, 'Fehler: no account selected', 'error box');
      assertEqual(await page.evaluate(actionTexts), ['🚀 Auf play.morva.art spielen', '▶ Spielen', '🗑 Löschen'], 'buttons usable again');
      assertEqual((await callsOf(page, ['launch_instance'])).pop().args, { instanceId: 'b' }, 'plain launch sends no server');
    },
  },
  {
    name: 'a non-zero exit opens the crash dialog: findings, repairs, errors and the restart',
    shell: true,
    answers: { list_accounts: SIGNED_IN },
    respond: responder(),
    async run(page) {
      const analysis = {
        log_path: '/x/logs/latest.log',
        crash_path: null,
        raw_excerpt: '<script>alert(1)</script> java.lang.OutOfMemoryError',
        issues: [
          { kind: 'missing_mod', mod_id: 'fabric-api', required_version: '>=0.100', wanted_by: '<i>sodium</i>' },
          { kind: 'crashing_mod', mod_id: 'badmod', filename: null, reason: 'Mixin failed' },
          { kind: 'out_of_memory', current_max_mb: null },
          { kind: 'unknown', reason: 'x'.repeat(250) },
        ],
      };
      await start(page, { accounts: SIGNED_IN, instances: [instance('a', 'Alpha', { max_ram_mb: 31744 })], mods: {}, versions: [], analysis, fixMissing: [false] });
      await emit(page, 'game:log', { instance_id: 'a', stream: 'stdout', line: 'started' });
      await emit(page, 'game:exit', { instance_id: 'a', code: 1 });
      const dialog = page.locator('.crash-modal');
      await dialog.waitFor();
      assertEqual(await dialog.locator('.crash-head .hint').textContent(), '4 Probleme erkannt · 2 davon auto-fixbar', 'summary');
      const rows = () => [...document.querySelectorAll('.crash-issue')].map((r) => [r.className, r.querySelector('.crash-issue-title').textContent, r.querySelector('.crash-issue-desc').textContent.slice(0, 60), r.querySelector('button, .tag')?.textContent ?? null]);
      assertEqual(await page.evaluate(rows), [
        ['crash-issue', 'Fehlende Mod: fabric-api', 'wird von "<i>sodium</i>" benötigt', 'Installieren'],
        ['crash-issue', 'Mod stürzt ab: badmod', 'Mixin failed', null],
        ['crash-issue', 'Nicht genug RAM', 'Erhöht max RAM von 31.0 GB auf 32.0 GB', 'RAM erhöhen'],
        ['crash-issue', 'Unbekannter Crash', 'x'.repeat(60), null],
      ], 'findings');
      assertEqual(await dialog.locator('i, script').count(), 0, 'outside texts shown as text');
      assertEqual(await dialog.locator('.modal-actions .btn.primary').textContent(), 'Trotzdem nochmal starten', 'restart before repairs');

      await dialog.getByRole('button', { name: 'Installieren' }).click();
      await waitForValue(page, () => document.querySelector('.crash-modal .error-box')?.textContent, null, 'Error: Mod "fabric-api" auf Modrinth nicht gefunden', 'not found text');
      await page.evaluate(() => (window.__lib.fail.fix_oom = 'instance not found: a'));
      await dialog.getByRole('button', { name: 'RAM erhöhen' }).click();
      await waitForValue(page, () => document.querySelector('.crash-modal .error-box')?.textContent, null, 'instance not found: a', 'backend text as it comes');
      await page.evaluate(() => delete window.__lib.fail.fix_oom);
      await dialog.getByRole('button', { name: 'RAM erhöhen' }).click();
      await dialog.getByRole('button', { name: 'Installieren' }).click();
      await waitForValue(page, () => [...document.querySelectorAll('.crash-issue.fixed .tag')].map((t) => t.textContent), null, ['✓ Gefixt', '✓ Gefixt'], 'repaired');
      assertEqual(await dialog.locator('.error-box').count(), 0, 'error cleared');
      assertEqual(await dialog.locator('.modal-actions .btn.primary').textContent(), '▶ Erneut starten', 'restart after every repair');
      await dialog.getByRole('button', { name: '▸ Log anzeigen' }).click();
      assertEqual(await dialog.locator('pre.crash-log').textContent(), analysis.raw_excerpt, 'log excerpt as text');
      await screenshot(page, 'library-crash.png');
      assertEqual((await callsOf(page, ['analyze_crash', 'fix_missing_mod', 'fix_oom', 'fix_crashing_mod'])).map((c) => [c.command, c.args]), [
        ['analyze_crash', { instanceId: 'a' }],
        ['fix_missing_mod', { instanceId: 'a', modId: 'fabric-api' }],
        ['fix_oom', { instanceId: 'a', newMaxRamMb: 32768 }],
        ['fix_oom', { instanceId: 'a', newMaxRamMb: 32768 }],
        ['fix_missing_mod', { instanceId: 'a', modId: 'fabric-api' }],
      ], 'repair calls');
      await dialog.getByRole('button', { name: '▶ Erneut starten' }).click();
      await dialog.waitFor({ state: 'detached' });
      assertEqual((await callsOf(page, ['launch_instance'])).map((c) => c.args), [{ instanceId: 'a' }], 'restart launches plainly');
      await waitForValue(page, actionTexts, null, ['starting'], 'starting again');
      await waitForValue(page, () => document.querySelector('.ram-row[data-ram=max] .ram-value')?.textContent, null, '32GB', 'the RAM editor shows the repaired maximum');
    },
  },
  {
    name: 'mods panel: pages of six, filter, switch, remove, updates (one, all, and a failed one that keeps the mod)',
    shell: true,
    answers: { list_accounts: SIGNED_IN },
    respond: responder({
      SOD: [{ id: 'sod2', version_number: '0.7.0', files: [{ url: 'https://cdn.modrinth.com/sodium-0.7.0.jar', filename: 'sodium-0.7.0.jar', primary: true, hashes: { sha1: 'aa' } }] }],
      LIT: [{ id: 'lit2', version_number: '0.15.0', files: [{ url: 'https://cdn.modrinth.com/lithium-0.15.0.jar', filename: 'lithium-0.15.0.jar', primary: true, hashes: { sha1: 'bb' } }] }],
      FER: [{ id: 'fer1', version_number: '7.0', files: [] }],
    }),
    async run(page) {
      const mods = [
        mod('sodium-0.6.5.jar', { project_id: 'SOD', version_id: 'sod1', version_number: '0.6.5', project_title: 'Sodium' }),
        mod('lithium-0.14.jar', { project_id: 'LIT', version_id: 'lit1', version_number: '0.14', project_title: 'Lithium', enabled: false }),
        mod('ferrite.jar', { project_id: 'FER', version_id: 'fer1', version_number: '7.0', project_title: 'FerriteCore' }),
        mod('<b>evil</b>.jar', { size: 1500 }),
        mod('a.jar', { size: 999 }),
        mod('b.jar'),
        mod('c.jar', { project_id: 'GONE', version_id: 'g1', version_number: '1.0', project_title: 'Ohne Katalog' }),
      ];
      await start(page, { accounts: SIGNED_IN, instances: [instance('a', 'Alpha')], mods: { a: mods }, versions: [] });
      const names = () => [...document.querySelectorAll('.installed-mod-row')].map((r) => [r.querySelector('.installed-mod-name').textContent, r.querySelector('.instance-meta').textContent]);
      await waitForValue(page, () => document.querySelector('.mods-count')?.textContent, null, '🧩 7 Mods · 1 deaktiviert · ⬆ 2 Updates', 'toolbar');
      assertEqual(await page.evaluate(names), [
        ['Sodium', '0.6.5'], ['Lithium', '0.14 · deaktiviert'], ['FerriteCore', '7.0'], ['<b>evil</b>.jar', '1.5 KB'], ['a.jar', '999 B'], ['b.jar', '1.9 MB'],
      ], 'first page');
      assertEqual(await page.locator('.installed-mods b').count(), 0, 'file names as text');
      assertEqual(await page.locator('.installed-mod-row button[title^="Update auf"]').evaluateAll((b) => b.map((x) => [x.textContent, x.title])), [['↑ 0.7.0', 'Update auf 0.7.0'], ['↑ 0.15.0', 'Update auf 0.15.0']], 'update buttons');
      assertEqual(await page.locator('.mods-pager-info').textContent(), '1 / 2', 'pager');
      assertEqual(await page.locator('.mods-pager-dot').evaluateAll((d) => d.map((x) => [x.className, x.title])), [['mods-pager-dot active', 'Seite 1'], ['mods-pager-dot', 'Seite 2']], 'dots');
      await page.locator('[data-card=content]').scrollIntoViewIfNeeded();
      await screenshot(page, 'library-mods.png');
      await page.getByRole('button', { name: 'Weiter ›' }).click();
      await waitForValue(page, names, null, [['Ohne Katalog', '1.0']], 'second page');
      assert(await page.getByRole('button', { name: 'Weiter ›' }).isDisabled(), 'Weiter disabled on the last page');
      await page.locator('.installed-mods .search-input').fill('nichts');
      await waitForValue(page, () => document.querySelector('.installed-mods > .hint')?.textContent, null, 'Kein Mod passt zu „nichts".', 'no match');
      await page.locator('.installed-mods .search-input').fill('  LITH');
      await waitForValue(page, names, null, [['Lithium', '0.14 · deaktiviert']], 'filtered, back on the first page');
      await page.locator('.installed-mod-row .toggle-switch').click();
      await waitForValue(page, names, null, [['Lithium', '0.14']], 'switched on');
      await page.locator('.installed-mods .search-input').fill('');

      await page.locator('.installed-mod-row', { hasText: 'b.jar' }).getByRole('button', { name: '✕' }).click();
      await waitForValue(page, () => document.querySelector('.mods-count')?.textContent, null, '🧩 6 Mods · ⬆ 2 Updates', 'after removal');
      assertEqual(await page.evaluate(() => window.__lib.confirms), ['"b.jar" entfernen?'], 'confirmation');
      assertEqual(await page.locator('.mods-pager').count(), 0, 'six mods: no pager');
      assertEqual(await page.locator('.installed-mods .search-input').count(), 0, 'six mods: no filter');

      // a failed download keeps the old file
      await page.evaluate(() => (window.__lib.fail.install_mod = 'hash mismatch for /data/instances/a/mods/sodium-0.7.0.jar'));
      await page.getByRole('button', { name: '↑ 0.7.0' }).click();
      await waitForValue(page, () => window.__lib.alerts, null, ['Update fehlgeschlagen: hash mismatch for /data/instances/a/mods/sodium-0.7.0.jar'], 'alert');
      assertEqual(await page.evaluate(() => window.__lib.mods.a.map((m) => m.filename).includes('sodium-0.6.5.jar')), true, 'old file kept');
      assertEqual(await callsOf(page, ['remove_instance_mod']).then((c) => c.map((x) => x.args.filename)), ['b.jar'], 'nothing removed by the failed update');
      await page.evaluate(() => delete window.__lib.fail.install_mod);

      await page.getByRole('button', { name: '⬆ Alle aktualisieren' }).click();
      await waitForValue(page, () => document.querySelector('.mods-count')?.textContent, null, '🧩 6 Mods', 'no updates left');
      const calls = (await callsOf(page, ['install_mod', 'remove_instance_mod'])).map((c) => [c.command, c.args.args?.filename ?? c.args.filename]);
      assertEqual(calls, [
        ['remove_instance_mod', 'b.jar'],
        ['install_mod', 'sodium-0.7.0.jar'],
        ['install_mod', 'sodium-0.7.0.jar'],
        ['remove_instance_mod', 'sodium-0.6.5.jar'],
        ['install_mod', 'lithium-0.15.0.jar'],
        ['remove_instance_mod', 'lithium-0.14.jar'],
      ], 'install first, then remove the old file');
      assertEqual((await callsOf(page, ['install_mod']))[1].args.args, {
        instance_id: 'a', url: 'https://cdn.modrinth.com/sodium-0.7.0.jar', filename: 'sodium-0.7.0.jar', sha1: 'aa',
        project_id: 'SOD', version_id: 'sod2', version_number: '0.7.0', project_title: 'Sodium',
      }, 'install record');
    },
  },
  {
    name: 'FPS boost: running dialog that cannot be closed, stages behind it, result, then idle; a failure',
    shell: true,
    answers: { list_accounts: SIGNED_IN },
    respond: responder(),
    async run(page) {
      await start(page, { accounts: SIGNED_IN, instances: [instance('a', 'Alpha')], mods: {}, versions: [] });
      await page.locator('.quick-option[data-option=fps]').getByRole('button', { name: 'Starten' }).click();
      const dialog = page.locator('.modal[data-dialog=fps]');
      await dialog.waitFor();
      assertEqual(await dialog.locator('.hint').first().textContent(), 'Lade Performance-Mods von Modrinth (Sodium, Lithium, FerriteCore, …)', 'running text');
      assert(await dialog.getByRole('button', { name: 'Läuft...' }).isDisabled(), 'close disabled while running');
      await page.locator('.modal-backdrop').click({ position: { x: 5, y: 5 } });
      assertEqual(await dialog.count(), 1, 'a click beside does not close while running');
      assert(await page.locator('.quick-option[data-option=fps] button').isDisabled(), 'Starten disabled while running');
      const slugs = ['sodium', 'lithium', 'ferritecore', 'entityculling', 'immediatelyfast', 'modernfix', 'moreculling', 'dynamic-fps'];
      for (let i = 0; i < slugs.length; i += 1) await emit(page, 'install:progress', { instance_id: 'a', stage: `fps:${slugs[i]}`, current: i, total: 8 });
      await waitForValue(page, actionTexts, null, ['fps:dynamic-fps 7/8'], 'last slug');
      await emit(page, 'install:progress', { instance_id: 'a', stage: 'fps:done', current: 8, total: 8 });
      await waitForValue(page, actionTexts, null, ['fps:done 8/8'], 'done stage');
      await screenshot(page, 'library-fps-running.png');
      await page.evaluate(() => window.__lib.fps.resolve({ installed: ['Sodium', '<b>Lithium</b>'], skipped: [{ mod_id: 'modernfix', reason: 'keine passende Version' }] }));
      await waitForValue(page, () => document.querySelector('.modal[data-dialog=fps]')?.innerText.split('\n').filter(Boolean), null,
        ['⚡ FPS Boost', '✅ Installiert (2)', 'Sodium', '<b>Lithium</b>', '⚠️ Übersprungen (1)', 'modernfix — keine passende Version', 'Starte das Modpack neu, damit die Mods aktiv werden.', 'Schließen'], 'result');
      await screenshot(page, 'library-fps-done.png');
      const before = (await callsOf(page, ['list_instances'])).length;
      await dialog.getByRole('button', { name: 'Schließen' }).click();
      await dialog.waitFor({ state: 'detached' });
      await waitForValue(page, actionTexts, null, ['🚀 Auf play.morva.art spielen', '▶ Spielen', '🗑 Löschen'], 'idle after closing');
      assertEqual((await callsOf(page, ['list_instances'])).length, before + 1, 'list reloaded');

      await page.locator('.quick-option[data-option=fps] button').click();
      await dialog.waitFor();
      await page.evaluate(() => window.__lib.fps.reject(''));
      await waitForValue(page, () => document.querySelector('.modal[data-dialog=fps] .alert.error')?.textContent, null, 'Unbekannter Fehler', 'empty failure text');
      await page.locator('.modal-backdrop').click({ position: { x: 5, y: 5 } });
      await dialog.waitFor({ state: 'detached' });
      assertEqual((await callsOf(page, ['fps_boost'])).map((c) => c.args), [{ instanceId: 'a' }, { instanceId: 'a' }], 'fps_boost calls');
    },
  },
  {
    name: 'a library of 3,000: only the rows in view are in the document; order, scrolling, selection and filter hold',
    shell: true,
    answers: {
      list_accounts: SIGNED_IN,
      list_instances: Array.from({ length: 3000 }, (_, i) => instance(`i${i}`, `Welt ${String(i).padStart(4, '0')}`)),
    },
    respond: responder(),
    async run(page) {
      await page.evaluate(() => localStorage.setItem('morva-favorites', JSON.stringify(['i2999'])));
      await page.locator('.nav-btn', { hasText: 'Modpacks' }).click();
      await expectPage(page, 'library', 'library page');
      const firstRows = () => [...document.querySelectorAll('.instance-row .instance-name')].slice(0, 3).map((e) => e.textContent);
      await waitForValue(page, firstRows, null, ['⭐ Welt 2999', 'Welt 0000', 'Welt 0001'], 'favourite first, then the list order');
      assertEqual(await page.locator('.page-header .hint').textContent(), '3000 Modpacks', 'count');
      const rowCount = () => document.querySelectorAll('.instance-row').length;
      const inDocument = await page.evaluate(rowCount);
      assert(inDocument > 5 && inDocument < 40, `rows in the document: ${inDocument}`);
      assertEqual(await page.evaluate(selectedName), 'Welt 0000', 'the first instance of the backend list selected');
      await screenshot(page, 'library-3000.png');

      // scrolling to the end brings the last rows, still only a few at a time
      await page.evaluate(() => {
        const list = document.querySelector('.instance-list');
        list.scrollTop = list.scrollHeight;
      });
      await page.locator('.instance-row', { hasText: 'Welt 2998' }).click();
      assertEqual(await page.evaluate(selectedName), 'Welt 2998', 'the last row selected by a click');
      assertEqual(await page.evaluate(() => document.querySelector('.instance-row.active .instance-name')?.textContent), 'Welt 2998', 'active row');
      assert((await page.evaluate(rowCount)) < 40, 'rows in the document at the end');
      const lastBottom = await page.evaluate(() => {
        const list = document.querySelector('.instance-list').getBoundingClientRect();
        const row = document.querySelector('.instance-row.active').getBoundingClientRect();
        return row.bottom <= list.bottom + 1 && row.top >= list.top - 1;
      });
      assertEqual(lastBottom, true, 'the last row lies inside the list');

      await page.locator('.library-search').fill('0042');
      await waitForValue(page, rowNames, null, ['Welt 0042'], 'rows for the filter');
      await page.locator('.library-search').fill('');
      await waitForValue(page, firstRows, null, ['⭐ Welt 2999', 'Welt 0000', 'Welt 0001'], 'rows without the filter');

      // opened for an instance far down the list: it is selected and in view
      await runPalette(page, 'öffne: welt 1500');
      await waitForValue(page, selectedName, null, 'Welt 1500', 'the instance the library was opened for');
      await waitForValue(page, () => document.querySelector('.instance-row.active .instance-name')?.textContent ?? null, null, 'Welt 1500', 'its row in view');
    },
  },
];
