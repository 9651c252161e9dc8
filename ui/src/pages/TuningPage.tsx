// Performance tools for one chosen instance, the hardcore pack and the launcher-wide launch switches.
import { useCallback, useEffect, useRef, useState } from 'react';
import { errorText, launcherApi } from '../bridge';
import type { AppSettings, GcKind, HardcoreResult, Instance, LagFixResult, ResourcePackInfo } from '../bridge';
import InstancePicker from '../components/tuning/InstancePicker';
import OutcomeLines from '../components/tuning/OutcomeLines';
import RamZones from '../components/tuning/RamZones';
import { takeInstanceList } from '../lib/pageData';
import { serialQueue } from '../lib/settingsForm';
import {
  RESET_CONFIRM,
  hardcoreFailure,
  hardcoreLines,
  lagFixFailure,
  lagFixLines,
  packSizeText,
  pvpText,
  revertText,
} from '../lib/tuning';

const GC_CHOICES: { value: GcKind; label: string; sub: string; desc: string }[] = [
  { value: 'g1', label: 'G1GC', sub: 'Standard', desc: 'Ausgewogen. Pausen ~50ms. Gut für die meisten.' },
  { value: 'zgc', label: 'ZGC', sub: 'weniger Stutter', desc: 'Pausen unter 10ms. Bestes Gefühl, leicht weniger Peak-FPS.' },
  {
    value: 'parallel',
    label: 'ParallelGC',
    sub: 'max FPS',
    desc: 'Höchste Peak-FPS, aber spürbare GC-Pausen. Nur für PvP-Profis.',
  },
];

const NBSP = '\u00a0';
const LAG_FIX_MODS = [
  'More Culling',
  'Noisium',
  'Bedrockify',
  'C2ME',
  'Enhanced Block Entities',
  'Cull Leaves',
  'Dimension Leak Fix',
  'VMP',
  'Debugify',
  'Sodium Shadowy Path Blocks',
].map((m) => m.replaceAll(' ', NBSP));
const LAG_FIX_DEPS = ['MidnightLib', 'YACL', 'Cloth Config'].map((m) => m.replaceAll(' ', NBSP));

export const PACK_WARN_OVER = 5;

export default function TuningPage() {
  const [settings, setSettings] = useState<AppSettings | null>(null);
  const [instances, setInstances] = useState<Instance[]>([]);
  const [chosenId, setChosenId] = useState<string | null>(null);
  const [packs, setPacks] = useState<ResourcePackInfo[]>([]);
  const [packsLoading, setPacksLoading] = useState(false);
  const [resetBusy, setResetBusy] = useState(false);
  const [resetOutcome, setResetOutcome] = useState<string | null>(null);
  const [pvpBusy, setPvpBusy] = useState(false);
  const [pvpOutcome, setPvpOutcome] = useState<string | null>(null);
  const [hardcoreBusy, setHardcoreBusy] = useState(false);
  const [hardcore, setHardcore] = useState<HardcoreResult | null>(null);
  const [lagBusy, setLagBusy] = useState(false);
  const [lagFix, setLagFix] = useState<LagFixResult | null>(null);
  const alive = useRef(true);
  const copy = useRef<AppSettings | null>(null);
  const packSeq = useRef(0);
  const enqueue = useRef(serialQueue()).current;

  const asked = useRef(false);
  const load = useCallback(() => {
    // the first list was asked for when the page was chosen
    const list = asked.current ? launcherApi.listInstances() : takeInstanceList();
    asked.current = true;
    Promise.all([launcherApi.getSettings(), list]).then(
      ([s, list]) => {
        if (!alive.current || !s || !Array.isArray(list)) return;
        copy.current = s;
        setSettings(s);
        setInstances(list);
        setChosenId((current) => current ?? list[0]?.id ?? null);
      },
      () => undefined,
    );
  }, []);

  const loadPacks = useCallback((id: string) => {
    const seq = ++packSeq.current;
    setPacksLoading(true);
    launcherApi.tuningListResourcepacks(id).then(
      (list) => {
        if (!alive.current || seq !== packSeq.current) return;
        if (Array.isArray(list)) setPacks(list);
        setPacksLoading(false);
      },
      () => {
        // a failed load keeps the previous list
        if (alive.current && seq === packSeq.current) setPacksLoading(false);
      },
    );
  }, []);

  useEffect(() => {
    alive.current = true;
    load();
    return () => {
      alive.current = false;
    };
  }, [load]);

  useEffect(() => {
    if (chosenId !== null) loadPacks(chosenId);
  }, [chosenId, loadPacks]);

  if (!settings) {
    return (
      <div className="page tuning-page" data-page="tuning">
        <div className="page-header">
          <h1>Tuning</h1>
        </div>
        <div className="hint">Lädt...</div>
      </div>
    );
  }

  const chosen = instances.find((i) => i.id === chosenId) ?? null;
  const pvpOn = chosen?.pvp_boost_enabled === true;
  const enabledPacks = packs.filter((p) => p.enabled).length;

  const reset = () => {
    if (!chosen || resetBusy) return;
    if (!window.confirm(RESET_CONFIRM)) return;
    setResetBusy(true);
    setResetOutcome(null);
    launcherApi
      .tuningRevertUltraBoost(chosen.id)
      .then(
        (r) => {
          if (!alive.current) return;
          setResetOutcome(revertText(r));
          load();
        },
        (err: unknown) => alive.current && setResetOutcome(`Fehler: ${errorText(err)}`),
      )
      .finally(() => alive.current && setResetBusy(false));
  };

  const setPvp = (enable: boolean) => {
    if (!chosen || pvpBusy) return;
    setPvpBusy(true);
    setPvpOutcome(null);
    launcherApi
      .tuningSetPvpBoost(chosen.id, enable)
      .then(
        (r) => {
          if (!alive.current) return;
          setPvpOutcome(pvpText(r, enable));
          load();
        },
        (err: unknown) => alive.current && setPvpOutcome(`Fehler: ${errorText(err)}`),
      )
      .finally(() => alive.current && setPvpBusy(false));
  };

  const runHardcore = () => {
    if (hardcoreBusy) return;
    setHardcoreBusy(true);
    setHardcore(null);
    launcherApi
      .tuningInstallHardcore()
      .then(
        (r) => {
          if (!alive.current) return;
          setHardcore(r);
          load();
        },
        (err: unknown) => alive.current && setHardcore(hardcoreFailure(errorText(err))),
      )
      .finally(() => alive.current && setHardcoreBusy(false));
  };

  const runLagFix = () => {
    if (!chosen || lagBusy) return;
    setLagBusy(true);
    setLagFix(null);
    launcherApi
      .tuningInstallLagFix(chosen.id)
      .then(
        (r) => alive.current && setLagFix(r),
        (err: unknown) => alive.current && setLagFix(lagFixFailure(errorText(err))),
      )
      .finally(() => alive.current && setLagBusy(false));
  };

  const setFastStart = (enabled: boolean) => {
    if (!copy.current) return;
    copy.current = { ...copy.current, fast_start: enabled };
    setSettings(copy.current);
    launcherApi.tuningSetFastStart(enabled).catch(() => undefined);
  };

  const setGc = (gc: GcKind) => {
    if (!copy.current) return;
    const next = { ...copy.current, gc };
    copy.current = next;
    setSettings(next);
    enqueue(() => launcherApi.saveSettings(next)).catch(() => undefined);
  };

  const togglePack = (pack: ResourcePackInfo, enabled: boolean) => {
    if (!chosen) return;
    const id = chosen.id;
    launcherApi.tuningSetResourcepackEnabled(id, pack.filename, enabled).then(
      () => alive.current && loadPacks(id),
      () => undefined,
    );
  };

  const disableAll = () => {
    if (!chosen) return;
    if (!window.confirm('Wirklich ALLE Resource Packs deaktivieren?')) return;
    const id = chosen.id;
    launcherApi.tuningDisableAllResourcepacks(id).then(
      (count) => {
        if (!alive.current) return;
        loadPacks(id);
        window.alert(
          `${count} Resource Pack(s) deaktiviert. Nochmal aktivieren über die Liste oder direkt in Minecraft.`,
        );
      },
      () => undefined,
    );
  };

  return (
    <div className="page tuning-page" data-page="tuning">
      <div className="page-header">
        <div>
          <h1>Tuning</h1>
          <div className="hint">Performance-Optionen. Änderungen wirken erst beim nächsten Start.</div>
        </div>
      </div>

      <section className="tuning-section" data-section="select">
        <h2 className="tuning-section-title">Modpack wählen</h2>
        <InstancePicker instances={instances} chosenId={chosenId} onChoose={setChosenId} />
      </section>

      <section className="tuning-section" data-section="reset">
        <h2 className="tuning-section-title">🔄 Performance-Reset</h2>
        <p className="hint">
          Setzt alle Optimierungen vom alten Ultra-Boost zurück (options.txt, Sodium, Mods, JVM, NVIDIA-Hint).
          <b> Wenn dein FPS schlechter wurde nach Ultra-Boost: hier klicken.</b>
        </p>
        <div>
          <button
            type="button"
            className="btn"
            style={{ background: '#ef4360', color: '#fff', fontWeight: 700 }}
            disabled={resetBusy || !chosen}
            onClick={reset}
          >
            {resetBusy ? 'Setze zurück...' : '🔄 ALLES ZURÜCKSETZEN'}
          </button>
        </div>
        {resetOutcome !== null && <div className="alert ok">{resetOutcome}</div>}
      </section>

      <section className="tuning-section" data-section="pvp">
        <h2 className="tuning-section-title">⚡ PvP-Boost</h2>
        <p className="hint">
          Deaktiviert FPS-Killer-Mods (Iris, Essential, WaveyCapes, Continuity) für maximale FPS. Wieder einschaltbar,
          jederzeit.
        </p>
        <div className="pvp-boost-row">
          <span>Status:</span>
          {pvpOn ? <span className="pill on">AKTIV (max FPS)</span> : <span className="pill off">AUS (alle Mods aktiv)</span>}
          <button type="button" className="btn primary" disabled={pvpBusy || !chosen || pvpOn} onClick={() => setPvp(true)}>
            ⚡ Boost AN
          </button>
          <button type="button" className="btn" disabled={pvpBusy || !chosen || !pvpOn} onClick={() => setPvp(false)}>
            Boost AUS
          </button>
        </div>
        {pvpOutcome !== null && <div className="alert ok">{pvpOutcome}</div>}
      </section>

      <section className="tuning-section" data-section="hardcore">
        <h2 className="tuning-section-title">🔥 Hardcore-Server Modpack</h2>
        <p className="hint">
          Erstellt das Modpack „Hardcore Server“ (Fabric 1.21.4) und lädt alle Mods vom Hardcore-Server hinein — z.B.
          BiomesOPlenty, Terralith, Dungeons&amp;Taverns und Friends&amp;Foes.
          <b> Beim Start des Modpacks werden neue Server-Mods automatisch nachgeladen.</b>
        </p>
        <div>
          <button type="button" className="btn primary" disabled={hardcoreBusy} onClick={runHardcore}>
            {hardcoreBusy ? 'Lädt Mods…' : '🔥 Hardcore-Modpack erstellen / aktualisieren'}
          </button>
        </div>
        {hardcore && <OutcomeLines lines={hardcoreLines(hardcore)} />}
      </section>

      <section className="tuning-section" data-section="lagfix">
        <h2 className="tuning-section-title">🛠️ Lag-Fix-Pack</h2>
        <p className="hint">
          Installiert ein Standard-Anti-Lag-Bundle aus Modrinth in dieses Modpack: {LAG_FIX_MODS.join(', ')} (+ deps{' '}
          {LAG_FIX_DEPS.join(', ')}). Mods, die schon drin sind, werden übersprungen.
        </p>
        <div>
          <button type="button" className="btn primary" disabled={lagBusy || !chosen} onClick={runLagFix}>
            {lagBusy ? 'Lade Mods...' : '🛠️ Lag-Fix installieren'}
          </button>
        </div>
        {lagFix && <OutcomeLines lines={lagFixLines(lagFix)} />}
      </section>

      <section className="tuning-section" data-section="faststart">
        <h2 className="tuning-section-title">⚡ Schnellstart</h2>
        <p className="hint">
          Skipped Aikar's <code>AlwaysPreTouch</code> (kostet 3–8s beim Start), aktiviert <code>TieredStopAtLevel=1</code>{' '}
          + <code>Xshare:auto</code>.<b> Spart 5–15 Sekunden bis ins Hauptmenü.</b> Tradeoff: minimal weniger Peak-FPS in
          den ersten 30s — danach JIT-Kompilation komplett.
        </p>
        <div className="pvp-boost-row">
          <span>Status:</span>
          {settings.fast_start ? (
            <span className="pill on">AKTIV (schneller Start)</span>
          ) : (
            <span className="pill off">AUS (Normal-Modus)</span>
          )}
          <button type="button" className="btn primary" disabled={settings.fast_start} onClick={() => setFastStart(true)}>
            ⚡ Schnellstart AN
          </button>
          <button type="button" className="btn" disabled={!settings.fast_start} onClick={() => setFastStart(false)}>
            Schnellstart AUS
          </button>
        </div>
      </section>

      <section className="tuning-section" data-section="gc">
        <h2 className="tuning-section-title">🗑️ Garbage Collector</h2>
        <p className="hint">Bestimmt wie Java Speicher aufräumt. Andere Wahl = andere Trade-offs.</p>
        <div className="gc-grid">
          {GC_CHOICES.map((c) => (
            <button
              type="button"
              key={c.value}
              className={`gc-option${settings.gc === c.value ? ' active' : ''}`}
              onClick={() => setGc(c.value)}
            >
              <span className="gc-option-label">{c.label}</span>
              <span className="gc-option-sub">{c.sub}</span>
              <span className="gc-option-desc">{c.desc}</span>
            </button>
          ))}
        </div>
      </section>

      <section className="tuning-section" data-section="ram">
        <h2 className="tuning-section-title">💾 RAM-Zonen</h2>
        <RamZones instance={chosen} />
      </section>

      <section className="tuning-section" data-section="packs">
        <h2 className="tuning-section-title">📦 Resource Packs</h2>
        <p className="hint">
          Jeder aktive Pack kostet VRAM und Lade-Zeit. Aktiv: <b>{enabledPacks}</b> / {packs.length}
        </p>
        {enabledPacks > PACK_WARN_OVER && (
          <div className="alert error">
            Du hast {enabledPacks} Packs aktiv. Mehr als {PACK_WARN_OVER} hauen ordentlich auf FPS.
          </div>
        )}
        <div>
          <button type="button" className="btn danger ghost" disabled={enabledPacks === 0} onClick={disableAll}>
            Alle deaktivieren
          </button>
        </div>
        {packsLoading ? (
          <div className="hint">Lädt...</div>
        ) : packs.length === 0 ? (
          <div className="hint">Keine Resource Packs gefunden.</div>
        ) : (
          <div className="pack-list">
            {packs.map((p) => (
              <label key={p.filename} className={`pack-row ${p.enabled ? 'active' : 'inactive'}`}>
                <input type="checkbox" checked={p.enabled} onChange={(e) => togglePack(p, e.currentTarget.checked)} />
                <span className="pack-name" title={p.filename}>
                  {p.filename}
                </span>
                <span className="pack-size">{packSizeText(p.size)}</span>
              </label>
            ))}
          </div>
        )}
      </section>
    </div>
  );
}
