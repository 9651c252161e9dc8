// Stats, Settings and Tuning pages against the fake bridge, on a fixed clock.
import { assert, assertEqual, screenshot, waitForValue, instance } from '../lib.mjs';

const NOW = '2026-01-18T08:30:00Z';

const SETTINGS = { default_min_ram_mb: 6144, default_max_ram_mb: 8192, java_path: null, gc: 'g1', aikar_flags: true, fast_start: false };

/** An answer computed in the page: `body` is the function's source, `data` is bound as `data`. */
const fn = (body, data = null) => ({ $fn: `(args, fake) => { const data = ${JSON.stringify(data)}; ${body} }` });

const texts = (page, selector) => page.locator(selector).allTextContents();
const calls = (command) => window.__fakeIpc.calls.filter((c) => c.command === command).map((c) => c.args);

async function fixClock(page, storage = {}) {
  await page.evaluate((items) => {
    for (const [k, v] of Object.entries(items)) localStorage.setItem(k, JSON.stringify(v));
  }, storage);
  await page.clock.install({ time: new Date(NOW) });
  await page.reload();
  await page.locator('.nav-btn').first().waitFor();
}

/** Page by its number key: 8 stats, 9 tuning, 0 settings. */
async function open(page, key, selector) {
  await page.locator('.nav-btn').first().waitFor();
  await page.keyboard.press(key);
  await page.locator(selector).first().waitFor();
}

/** Browser dialogs answered in the page; their texts end up in window.__dialogs. */
async function answerDialogs(page, confirmWith = true) {
  await page.evaluate((yes) => {
    window.__dialogs = [];
    window.confirm = (text) => (window.__dialogs.push(['confirm', text]), yes);
    window.alert = (text) => void window.__dialogs.push(['alert', text]);
  }, confirmWith);
}

const STATS_INSTANCES = [
  instance('a', 'Alpha', { last_played: '2026-01-18T08:00:00Z', max_ram_mb: 4096 }),
  instance('b', 'Beta', { loader: 'vanilla', max_ram_mb: 2048 }),
  instance('c', 'Gamma', { last_played: '2026-01-15T08:30:00Z', loader: 'quilt', max_ram_mb: 8192 }),
  instance('d', 'Delta', { loader: 'vanilla', max_ram_mb: 1024 }),
];

const INSTANCES = [
  instance('i-a', 'Alpha', { max_ram_mb: 8192 }),
  instance('i-b', 'Beta', { loader: 'vanilla', max_ram_mb: 16896 }),
];
// pvp_boost_enabled follows the last tuning_set_pvp_boost call, like the backend's store
const LIST_WITH_PVP = fn(
  `const last = fake.calls.filter((c) => c.command === 'tuning_set_pvp_boost').pop();
   return data.map((i, n) => (n === 0 && last ? { ...i, pvp_boost_enabled: last.args.enable } : i));`,
  INSTANCES,
);
const PACKS = [
  ['Faithful.zip', 1023], ['Bare.zip', 2048], ['Morva.zip', 8500000], ['D.zip', 10], ['E.zip', 10], ['F.zip', 10], ['Off.zip', 10],
].map(([filename, size], i) => ({ filename, size, enabled: i < 6 }));

export const cases = [
  {
    name: 'stats tiles, most played, mods per instance, loaders and last played',
    shell: true,
    answers: {
      list_instances: STATS_INSTANCES,
      list_instance_mods: fn(
        `if (args.instanceId === 'd') return Promise.reject('kaputt');
         return Array.from({ length: data[args.instanceId] }, (_, i) => ({ filename: i + '.jar' }));`,
        { a: 4, b: 0, c: 12 },
      ),
    },
    async run(page) {
      await fixClock(page, {
        'morva-playstats': {
          a: { launches: 2, minutes: 20 },
          b: { launches: 5, minutes: 0 },
          c: { launches: 1, minutes: 30 },
          gone: { launches: 4, minutes: 40.5 },
        },
      });
      await open(page, '8', '.stat-tile');
      const tiles = await page.evaluate(() =>
        [...document.querySelectorAll('.stat-tile')].map((t) => [t.querySelector('.stat-emoji').textContent, t.querySelector('.stat-num').textContent, t.querySelector('.stat-label').textContent]),
      );
      assertEqual(
        tiles,
        [
          ['📦', '4', 'Modpacks'],
          ['🧩', '16', 'Mods installiert'],
          ['🎮', '2', 'davon schon gespielt'],
          ['🧠', '15', 'GB RAM verteilt'],
          ['▶', '12', 'Spiel-Starts'],
          ['⏱️', '1.5 h', 'Spielzeit (seit Update)'],
        ],
        'tiles',
      );
      const sections = await page.evaluate(() =>
        [...document.querySelectorAll('.stats-page section.card')].map((s) => [
          s.querySelector('h2').textContent,
          [...s.querySelectorAll('.rank-row, .bar-row, .loader-chip')].map((r) =>
            r.classList.contains('bar-row')
              ? [r.querySelector('.bar-name').textContent, r.querySelector('.bar-fill').style.width, r.querySelector('.bar-value').textContent]
              : r.classList.contains('loader-chip')
                ? r.textContent
                : [...r.children].map((c) => c.textContent).join('|'),
          ),
        ]),
      );
      assertEqual(
        sections,
        [
          ['🎮 Meist gespielt', ['🥇|Gamma|▶ 1×|30 min', '🥈|Alpha|▶ 2×|20 min', '🥉|Beta|▶ 5×|—']],
          ['🧩 Mods pro Modpack', [['Gamma', '100%', '12'], ['Alpha', '33.3333%', '4'], ['Beta', '3%', '0'], ['Delta', '3%', '0']]],
          ['⚙️ Deine Loader', ['🍦 Vanilla ×2', '🧵 Fabric ×1', '🪡 Quilt ×1']],
          ['🏆 Zuletzt gespielt', ['🥇|Alpha|🧵 Fabric · 1.21.4|vor 30 min', '🥈|Gamma|🪡 Quilt · 1.21.4|vor 3 Tagen']],
        ],
        'sections',
      );
      assertEqual(await page.locator('.stats-page .empty').count(), 0, 'no empty hint');
      await screenshot(page, 'pages-stats.png');
    },
  },
  {
    name: 'stats without instances still count the play statistics',
    shell: true,
    async run(page) {
      await fixClock(page, { 'morva-playstats': { gone: { launches: 3, minutes: 0.5 } } });
      await open(page, '8', '.stat-tile');
      assertEqual(await texts(page, '.stat-num'), ['0', '0', '0', '0', '3', '0'], 'tiles');
      assertEqual(await texts(page, '.stats-page section.card h2'), ['🎮 Meist gespielt'], 'sections');
      assertEqual(await page.locator('.rank-row').count(), 0, 'empty ranking');
      assertEqual(await texts(page, '.empty'), ["Noch keine Modpacks — erstell erst eins, dann gibt's hier Zahlen! 📈"], 'empty text');
    },
  },
  {
    name: 'stats stay loading when the instance list fails',
    shell: true,
    answers: { list_instances: fn(`return Promise.reject('kaputt');`) },
    async run(page) {
      await open(page, '8', '.stats-page');
      await page.waitForTimeout(300);
      assertEqual(await texts(page, '.stats-page .hint'), ['Lade...'], 'loading');
    },
  },
  {
    name: 'settings presets, sliders and the Java path save whole records one at a time in order',
    shell: true,
    answers: {
      get_settings: SETTINGS,
      // the first save is slow: a later one must not start before it is done
      save_settings: fn(
        `window.__saveLog = window.__saveLog || [];
         const n = window.__saveLog.filter((e) => e[0] === 'start').length;
         window.__saveLog.push(['start', n]);
         return new Promise((resolve) => setTimeout(() => { window.__saveLog.push(['end', n]); resolve(null); }, n === 0 ? 300 : 5));`,
      ),
    },
    async run(page) {
      await fixClock(page);
      await open(page, '0', '.preset-card');
      assertEqual(await texts(page, '.preset-card'), ['🟢Wenigfür ältere PCs4 GB', '🔵Normalempfohlen8 GB', '🟣Vielfür große Modpacks12 GB'], 'presets');
      assertEqual(await texts(page, '.preset-card.active .preset-label'), ['Normal'], 'active preset');
      await page.locator('.preset-card', { hasText: 'Wenig' }).click();
      assertEqual(await texts(page, '.preset-card.active .preset-label'), ['Wenig'], 'active at once');
      assertEqual(await page.locator('.advanced-toggle').textContent(), '▸ Erweitert (für Profis)', 'toggle closed');
      await page.locator('.advanced-toggle').click();
      assertEqual(await page.locator('.advanced-toggle').textContent(), '▾ Erweitert (für Profis)', 'toggle open');
      const sliders = () =>
        [...document.querySelectorAll('.ram-row')].map((r) => [
          r.querySelector('.ram-label').textContent,
          r.querySelector('.ram-value').textContent,
          [...r.querySelectorAll('.ram-scale span')].map((s) => s.textContent).join(' – '),
        ]);
      assertEqual(
        await page.evaluate(sliders),
        [
          ['Maximaler RAM', '4GB', '1 GB – 32 GB'],
          ['Minimaler RAM', '4GB', '0.5 GB – 4 GB'],
        ],
        'sliders',
      );
      const max = page.locator('.ram-slider').first();
      await max.focus();
      for (let i = 0; i < 4; i += 1) await page.keyboard.press('ArrowLeft');
      assertEqual((await page.evaluate(sliders))[0][1], '2GB', 'max slider');
      await page.locator('.ram-slider').nth(1).focus();
      await page.keyboard.press('ArrowLeft');
      assertEqual((await page.evaluate(sliders))[1], ['Minimaler RAM', '1.5GB', '0.5 GB – 2 GB'], 'min slider');
      const java = page.locator('.field input');
      assertEqual(await java.getAttribute('placeholder'), 'z.B. C:\\Program Files\\Java\\jdk-21\\bin\\javaw.exe', 'placeholder');
      await java.fill('  /opt/jdk/bin/java ');
      await java.fill('');
      await page.locator('.saved-pill').waitFor();
      await waitForValue(page, () => (window.__saveLog || []).length, null, 16, 'all saves done');
      const log = await page.evaluate(() => window.__saveLog);
      assertEqual(log, Array.from({ length: 8 }, (_, n) => [['start', n], ['end', n]]).flat(), 'one save at a time');
      const records = (await page.evaluate(calls, 'save_settings')).map((a) => a.settings);
      assertEqual(
        records.map((s) => [s.default_max_ram_mb, s.default_min_ram_mb, s.java_path]),
        [
          [4096, 4096, null],
          [3584, 3584, null],
          [3072, 3072, null],
          [2560, 2560, null],
          [2048, 2048, null],
          [2048, 1536, null],
          [2048, 1536, '/opt/jdk/bin/java'],
          [2048, 1536, null],
        ],
        'saved records in order',
      );
      assert(records.every((s) => s.gc === 'g1' && s.aikar_flags === true && s.fast_start === false), 'other fields kept');
      assertEqual(await page.locator('.saved-pill').textContent(), '✓ gespeichert', 'pill');
      await page.clock.runFor(1200);
      await page.locator('.saved-pill').waitFor({ state: 'detached' });
    },
  },
  {
    name: 'settings theme, accent, sounds, help and about',
    shell: true,
    answers: { get_settings: SETTINGS },
    async run(page) {
      await open(page, '0', '.theme-card');
      await screenshot(page, 'pages-settings.png');
      assertEqual(await texts(page, '.theme-name'), ['💜 Morva Lila', '🌊 Ozean', '🌲 Wald', '🌇 Sunset', '🌙 Mitternacht'], 'themes');
      assertEqual(await texts(page, '.theme-card.active .theme-name'), ['💜 Morva Lila'], 'current theme');
      await page.locator('.theme-card', { hasText: 'Ozean' }).click();
      assertEqual(await texts(page, '.theme-card.active .theme-name'), ['🌊 Ozean'], 'chosen theme');
      assertEqual(
        await page.evaluate(() => [document.documentElement.style.getPropertyValue('--bg'), localStorage.getItem('morva-theme')]),
        ['#061222', 'ozean'],
        'theme applied',
      );
      assertEqual(await page.locator('.theme-card').nth(1).evaluate((e) => e.style.getPropertyValue('--tc-accent')), '#38bdf8', 'preview colour');
      await page.locator('.accent-swatch', { hasText: 'Grün' }).click();
      assertEqual(await texts(page, '.accent-swatch.active .accent-name'), ['Grün'], 'accent');
      assertEqual(await page.evaluate(() => document.documentElement.style.getPropertyValue('--accent')), '#2fd17b', 'accent applied');
      const box = page.locator('.checkbox input');
      assertEqual(await box.isChecked(), true, 'sounds on');
      await box.click();
      assertEqual(await page.evaluate(() => localStorage.getItem('morva-sound')), 'off', 'sounds off');
      assertEqual(
        await texts(page, '.faq summary'),
        ['Minecraft startet nicht — was tun?', 'Wie joine ich auf play.morva.art?', 'Meine FPS sind schlecht!', 'Wie installiere ich Mods?', 'Was ist Strg+K?'],
        'FAQ',
      );
      await page.locator('.faq summary').nth(1).click();
      assertEqual(
        await page.locator('.faq details').nth(1).locator('p').textContent(),
        'Am schnellsten: Auf Home den großen ▶ SPIELEN-Knopf drücken — das startet dein Modpack und joint automatisch. Oder über die Server-Seite mit „Direkt beitreten".',
        'FAQ answer',
      );
      assertEqual(await texts(page, '.about-grid > *'), ['Version', 'v0.17.3', 'Build', 'linux-x64', 'Daten-Ordner', '~/.local/share/MorvaLauncher'], 'about');
      assertEqual(await page.evaluate(calls, 'save_settings'), [], 'appearance saves nothing');
    },
  },
  {
    name: 'settings: a failed save shows no pill and keeps the change on the page',
    shell: true,
    answers: { get_settings: SETTINGS, save_settings: fn(`return Promise.reject('io: schreibgeschützt');`) },
    async run(page) {
      await open(page, '0', '.preset-card');
      await page.locator('.preset-card', { hasText: 'Viel' }).click();
      await waitForValue(page, calls, 'save_settings', [{ settings: { ...SETTINGS, default_max_ram_mb: 12288 } }], 'save sent');
      await page.waitForTimeout(200);
      assertEqual(await page.locator('.saved-pill').count(), 0, 'no pill');
      assertEqual(await texts(page, '.preset-card.active .preset-label'), ['Viel'], 'change kept');
    },
  },
  {
    name: 'settings stay loading when get_settings fails',
    shell: true,
    answers: { get_settings: fn(`return Promise.reject('kaputt');`) },
    async run(page) {
      await open(page, '0', '.settings-page');
      await page.waitForTimeout(300);
      assertEqual(await texts(page, '.settings-page .hint'), ['Lade...'], 'loading');
    },
  },
  {
    name: 'tuning sections and every outcome line of reset, PvP boost, hardcore and lag-fix',
    shell: true,
    answers: {
      get_settings: SETTINGS,
      list_instances: LIST_WITH_PVP,
      tuning_list_resourcepacks: PACKS,
      tuning_revert_ultra_boost: { sodium_deleted: true, options_reset: false, gpu_registry_removed: false },
      tuning_set_pvp_boost: fn(`return args.enable ? { disabled: ['iris.jar', 'essential.jar'], enabled: [] } : { disabled: [], enabled: [] };`),
      tuning_install_hardcore: { instance_id: 'h', installed: ['terralith', 'biomesoplenty'], already: 3, disabled: ['old.jar'], errors: ['e1', 'e2'] },
      tuning_install_lag_fix: { installed: ['c2me'], already_present: ['vmp', 'noisium'], skipped: ['debugify: keine Version'], errors: ['boom'] },
    },
    async run(page) {
      await open(page, '9', '.tuning-section');
      await answerDialogs(page);
      assertEqual(
        await texts(page, '.tuning-section-title'),
        ['Modpack wählen', '🔄 Performance-Reset', '⚡ PvP-Boost', '🔥 Hardcore-Server Modpack', '🛠️ Lag-Fix-Pack', '⚡ Schnellstart', '🗑️ Garbage Collector', '💾 RAM-Zonen', '📦 Resource Packs'],
        'sections',
      );
      assertEqual(await page.locator('.tuning-select').inputValue(), 'i-a', 'first instance chosen');
      await page.locator('.pack-row').first().waitFor();
      await screenshot(page, 'pages-tuning.png');

      await page.locator('button', { hasText: 'ALLES ZURÜCKSETZEN' }).click();
      await page.locator('[data-section=reset] .alert.ok').waitFor();
      assertEqual(
        await page.locator('[data-section=reset] .alert.ok').textContent(),
        'Alles zurückgesetzt: ✓ Sodium, ✓ keine options.txt, ✓ kein GPU-Hint, ✓ Mods, ✓ Aikar. Starte Minecraft neu!',
        'reset outcome',
      );
      const dialogs = await page.evaluate(() => window.__dialogs);
      assertEqual(dialogs[0][1].split('\n'), [
        'Performance-Reset?', '', 'Setzt ALLES vom alten Ultra-Boost zurück:',
        '• options.txt → Minecraft Defaults (Render 12, fancy, vsync an)', '• Sodium-Config gelöscht (baut neue Standards)',
        '• Alle Mods reaktiviert (voicechat, etc.)', '• Aikar JVM-Flags aus', '• NVIDIA-Registry-Hint entfernt',
      ], 'reset confirmation');
      assertEqual(await page.evaluate(calls, 'tuning_revert_ultra_boost'), [{ instanceId: 'i-a' }], 'reset call');

      assertEqual(await texts(page, '.pvp-boost-row .pill'), ['AUS (alle Mods aktiv)', 'AUS (Normal-Modus)'], 'pills');
      assertEqual(await page.locator('button', { hasText: 'Boost AUS' }).isDisabled(), true, 'off disabled while off');
      await page.locator('button', { hasText: '⚡ Boost AN' }).click();
      await page.locator('.pill.on', { hasText: 'AKTIV (max FPS)' }).waitFor();
      assertEqual(await page.locator('[data-section=pvp] .alert.ok').textContent(), '2 Mod(s) deaktiviert: iris.jar, essential.jar', 'pvp on');
      assertEqual(await page.locator('button', { hasText: '⚡ Boost AN' }).isDisabled(), true, 'on disabled while on');
      await page.locator('button', { hasText: 'Boost AUS' }).click();
      await page.locator('.pill.off', { hasText: 'AUS (alle Mods aktiv)' }).waitFor();
      assertEqual(await page.locator('[data-section=pvp] .alert.ok').textContent(), '0 Mod(s) wieder aktiviert: (keine deaktivierten)', 'pvp off');

      await page.locator('button', { hasText: 'Hardcore-Modpack erstellen' }).click();
      await page.locator('[data-section=hardcore] .alert').first().waitFor();
      const lines = (section) => page.evaluate((s) => [...document.querySelectorAll(`[data-section=${s}] .alert`)].map((a) => `${a.className}|${a.textContent}`), section);
      assertEqual(await lines('hardcore'), [
        'alert ok|✅ Neu installiert (2): terralith, biomesoplenty',
        'alert|ℹ️ Schon vorhanden: 3',
        'alert|🛡️ Deaktiviert (Konflikt/Duplikat): old.jar',
        'alert error|❌ Fehler: e1 · e2',
      ], 'hardcore lines');
      await page.locator('button', { hasText: 'Lag-Fix installieren' }).click();
      await page.locator('[data-section=lagfix] .alert').first().waitFor();
      assertEqual(await lines('lagfix'), [
        'alert ok|✅ Installiert (1): c2me',
        'alert|ℹ️ Schon da (2): vmp, noisium',
        'alert|⚠️ Übersprungen: debugify: keine Version',
        'alert error|❌ Fehler: boom',
      ], 'lag-fix lines');
      assertEqual(await page.evaluate(calls, 'tuning_install_lag_fix'), [{ instanceId: 'i-a' }], 'lag-fix call');
      const text = await page.locator('[data-section=lagfix] p').textContent();
      assert(text.includes('More\u00a0Culling') && text.includes('Cloth\u00a0Config'), `non-breaking blanks: ${text}`);
    },
  },
  {
    name: 'tuning failures: reset, PvP, hardcore and lag-fix show the backend text',
    shell: true,
    answers: {
      get_settings: SETTINGS,
      list_instances: INSTANCES,
      tuning_revert_ultra_boost: fn(`return Promise.reject('instance not found: i-a');`),
      tuning_set_pvp_boost: fn(`return Promise.reject('io: kaputt');`),
      tuning_install_hardcore: fn(`return Promise.reject('http: 404');`),
      tuning_install_lag_fix: { installed: [], already_present: [], skipped: [], errors: ['Vanilla-Instance: keine Mod-Installation möglich'] },
    },
    async run(page) {
      await open(page, '9', '.tuning-section');
      await answerDialogs(page);
      await page.locator('button', { hasText: 'ALLES ZURÜCKSETZEN' }).click();
      await page.locator('button', { hasText: '⚡ Boost AN' }).click();
      await page.locator('button', { hasText: 'Hardcore-Modpack erstellen' }).click();
      await page.locator('button', { hasText: 'Lag-Fix installieren' }).click();
      const outcome = () =>
        ['reset', 'pvp', 'hardcore', 'lagfix'].map((s) => [...document.querySelectorAll(`[data-section=${s}] .alert`)].map((a) => `${a.className}|${a.textContent}`));
      await waitForValue(
        page,
        outcome,
        null,
        [
          ['alert ok|Fehler: instance not found: i-a'],
          ['alert ok|Fehler: io: kaputt'],
          ['alert error|❌ Fehler: http: 404'],
          ['alert error|❌ Fehler: Vanilla-Instance: keine Mod-Installation möglich'],
        ],
        'failure outcomes',
      );
    },
  },
  {
    name: 'tuning busy flags are per action; without instances only the hardcore pack runs and its instance is chosen',
    shell: true,
    answers: {
      get_settings: SETTINGS,
      list_instances: fn(`return fake.calls.some((c) => c.command === 'tuning_install_hardcore') ? data : [];`, [instance('hc', 'Hardcore Server', { max_ram_mb: 40960 })]),
      tuning_install_hardcore: fn(`return new Promise((resolve) => { window.__finishHardcore = () => resolve({ instance_id: 'hc', installed: [], already: 5, disabled: [], errors: [] }); });`),
      tuning_list_resourcepacks: [],
    },
    async run(page) {
      await open(page, '9', '.tuning-section');
      assertEqual(await page.locator('.tuning-select option').count(), 0, 'empty drop-down');
      for (const label of ['ALLES ZURÜCKSETZEN', '⚡ Boost AN', 'Lag-Fix installieren']) {
        assertEqual(await page.locator('button', { hasText: label }).isDisabled(), true, `${label} disabled`);
      }
      assertEqual(await page.locator('[data-section=ram] p').first().textContent(), 'Dein aktuelles Setup für —: 0 GB max', 'no instance');
      assertEqual(await page.locator('.ram-zone-marker').count(), 0, 'no marker');
      const hardcore = page.locator('[data-section=hardcore] button');
      await hardcore.click();
      assertEqual([await hardcore.textContent(), await hardcore.isDisabled()], ['Lädt Mods…', true], 'busy');
      await page.evaluate(() => window.__finishHardcore());
      await page.locator('[data-section=hardcore] .alert').first().waitFor();
      assertEqual(await texts(page, '[data-section=hardcore] .alert'), ['ℹ️ Schon vorhanden: 5', '✅ Modpack ist aktuell.'], 'up to date');
      await waitForValue(page, () => document.querySelector('.tuning-select')?.value, null, 'hc', 'new instance chosen');
      assertEqual(await page.locator('.ram-zone-badge').textContent(), '❌ ZU VIEL', 'zone');
      assertEqual(await page.locator('.ram-zone-marker').evaluate((e) => [e.style.left, e.title]), ['calc(100% - 3px)', '40 GB'], 'marker at the end');
      assertEqual(await texts(page, '[data-section=packs] .hint'), ['Jeder aktive Pack kostet VRAM und Lade-Zeit. Aktiv: 0 / 0', 'Keine Resource Packs gefunden.'], 'no packs');
    },
  },
  {
    name: 'tuning RAM zones, fast start, collector and resource packs',
    shell: true,
    answers: {
      get_settings: SETTINGS,
      list_instances: [...INSTANCES, instance('i-c', 'Gamma', { max_ram_mb: 8704 })],
      tuning_list_resourcepacks: fn(
        `const off = fake.calls.some((c) => c.command === 'tuning_disable_all_resourcepacks');
         const flips = fake.calls.filter((c) => c.command === 'tuning_set_resourcepack_enabled');
         return data.map((p) => {
           const flip = flips.filter((c) => c.args.filename === p.filename).pop();
           return { ...p, enabled: off ? false : flip ? flip.args.enabled : p.enabled };
         });`,
        PACKS,
      ),
      tuning_disable_all_resourcepacks: 6,
    },
    async run(page) {
      await open(page, '9', '.tuning-section');
      await answerDialogs(page);
      const zone = async () => [await page.locator('.ram-zone-badge').textContent(), await page.locator('[data-section=ram] p').first().textContent()];
      assertEqual(await zone(), ['✅ OPTIMAL', 'Dein aktuelles Setup für Alpha: 8 GB max'], 'Alpha zone');
      await page.locator('.tuning-select').selectOption('i-c');
      assertEqual(await zone(), ['⚠️ OKAY', 'Dein aktuelles Setup für Gamma: 9 GB max'], 'Gamma zone');
      await page.locator('.tuning-select').selectOption('i-b');
      assertEqual(await zone(), ['❌ ZU VIEL', 'Dein aktuelles Setup für Beta: 17 GB max'], 'Beta zone');
      await waitForValue(page, (id) => window.__fakeIpc.calls.filter((c) => c.command === 'tuning_list_resourcepacks').map((c) => c.args.instanceId).pop(), null, 'i-b', 'packs of the chosen');

      await page.locator('button', { hasText: '⚡ Schnellstart AN' }).click();
      assertEqual(await texts(page, '[data-section=faststart] .pill'), ['AKTIV (schneller Start)'], 'fast start pill');
      await page.locator('.gc-option', { hasText: 'ZGC' }).click();
      assertEqual(await texts(page, '.gc-option.active .gc-option-label'), ['ZGC'], 'collector');
      await waitForValue(page, calls, 'save_settings', [{ settings: { ...SETTINGS, fast_start: true, gc: 'zgc' } }], 'collector saved whole');
      assertEqual(await page.evaluate(calls, 'tuning_set_fast_start'), [{ enabled: true }], 'fast start call');

      await page.locator('.pack-row').first().waitFor();
      const packs = () => [...document.querySelectorAll('.pack-row')].map((r) => `${r.className}|${r.querySelector('.pack-name').textContent}|${r.querySelector('.pack-size').textContent}`);
      assertEqual((await page.evaluate(packs)).slice(0, 3), ['pack-row active|Faithful.zip|1023 B', 'pack-row active|Bare.zip|2 KB', 'pack-row active|Morva.zip|8.1 MB'], 'pack rows');
      assertEqual(await texts(page, '[data-section=packs] .alert.error'), ['Du hast 6 Packs aktiv. Mehr als 5 hauen ordentlich auf FPS.'], 'warning');
      await page.locator('.pack-row input').first().click();
      await waitForValue(page, () => document.querySelectorAll('.pack-row.active').length, null, 5, 'one pack off');
      assertEqual(await page.locator('[data-section=packs] .alert.error').count(), 0, 'five give no warning');
      assertEqual(await page.evaluate(calls, 'tuning_set_resourcepack_enabled'), [{ instanceId: 'i-b', filename: 'Faithful.zip', enabled: false }], 'pack switch');
      await page.locator('button', { hasText: 'Alle deaktivieren' }).click();
      await waitForValue(page, () => document.querySelectorAll('.pack-row.active').length, null, 0, 'all off');
      assertEqual(await page.evaluate(() => window.__dialogs), [
        ['confirm', 'Wirklich ALLE Resource Packs deaktivieren?'],
        ['alert', '6 Resource Pack(s) deaktiviert. Nochmal aktivieren über die Liste oder direkt in Minecraft.'],
      ], 'dialogs');
      assertEqual(await page.locator('button', { hasText: 'Alle deaktivieren' }).isDisabled(), true, 'nothing left to disable');
    },
  },
];
