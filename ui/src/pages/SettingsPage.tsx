// Default RAM of new instances, Java path, theme, accent, sounds, help and version facts.
import { useEffect, useRef, useState, type CSSProperties } from 'react';
import { launcherApi } from '../bridge';
import type { AppSettings } from '../bridge';
import RamSlider from '../components/settings/RamSlider';
import { ACCENTS, THEMES, applyAccent, applyTheme, currentAccentId, currentThemeId } from '../lib/appearance';
import { communityServerAddress, launcherVersion } from '../lib/config';
import { RAM_PRESETS, buildLabel, javaPathOf, serialQueue, withMaxRam, withPreset } from '../lib/settingsForm';
import { playClick, setSoundsEnabled, soundsEnabled } from '../lib/sounds';

export const SAVED_PILL_MS = 1200;

export default function SettingsPage() {
  const [settings, setSettings] = useState<AppSettings | null>(null);
  const [saved, setSaved] = useState(false);
  const [advanced, setAdvanced] = useState(false);
  const [themeId, setThemeId] = useState(currentThemeId);
  const [accentId, setAccentId] = useState(currentAccentId);
  const [sounds, setSounds] = useState(soundsEnabled);
  const [javaText, setJavaText] = useState('');
  const copy = useRef<AppSettings | null>(null);
  const enqueue = useRef(serialQueue()).current;
  const alive = useRef(true);
  const timers = useRef<number[]>([]);

  useEffect(() => {
    alive.current = true;
    launcherApi.getSettings().then(
      (s) => {
        if (!alive.current || !s) return;
        copy.current = s;
        setSettings(s);
        setJavaText(s.java_path ?? '');
      },
      () => undefined,
    );
    const pending = timers.current;
    return () => {
      alive.current = false;
      pending.forEach((t) => window.clearTimeout(t));
    };
  }, []);

  /** Makes the new record the copy at once and queues its save behind the earlier ones. */
  const change = (edit: (s: AppSettings) => AppSettings) => {
    if (!copy.current) return;
    const next = edit(copy.current);
    copy.current = next;
    setSettings(next);
    enqueue(() => launcherApi.saveSettings(next)).then(
      () => {
        if (!alive.current) return;
        setSaved(true);
        timers.current.push(window.setTimeout(() => alive.current && setSaved(false), SAVED_PILL_MS));
      },
      () => undefined,
    );
  };

  if (!settings) {
    return (
      <div className="page settings-page" data-page="settings">
        <div className="page-header">
          <h1>Einstellungen</h1>
        </div>
        <div className="hint">Lade...</div>
      </div>
    );
  }

  const about = buildLabel(navigator.userAgent);

  return (
    <div className="page settings-page" data-page="settings">
      <div className="page-header">
        <div>
          <h1>Einstellungen</h1>
          <div className="hint">So einfach wie möglich gehalten ✨</div>
        </div>
        {saved && <span className="saved-pill">✓ gespeichert</span>}
      </div>

      <section className="card">
        <h2 className="section-title">🧠 Arbeitsspeicher</h2>
        <p className="hint">
          Wie viel Power Minecraft bekommt. Im Zweifel: <b>Normal</b>.
        </p>
        <div className="preset-grid">
          {RAM_PRESETS.map((p) => (
            <button
              type="button"
              key={p.key}
              className={`preset-card${settings.default_max_ram_mb === p.mb ? ' active' : ''}`}
              onClick={() => change((s) => withPreset(s, p.mb))}
            >
              <span className="preset-emoji">{p.emoji}</span>
              <span className="preset-label">{p.label}</span>
              <span className="preset-sub">{p.note}</span>
              <span className="preset-gb">{p.mb / 1024} GB</span>
            </button>
          ))}
        </div>
      </section>

      <section className="card">
        <h2 className="section-title">🖼️ Theme</h2>
        <p className="hint">Der komplette Look vom Launcher — such dir einen aus!</p>
        <div className="theme-grid">
          {THEMES.map((t) => (
            <button
              type="button"
              key={t.id}
              className={`theme-card${t.id === themeId ? ' active' : ''}`}
              style={{ '--tc-bg': t.preview[0], '--tc-accent': t.preview[1] } as CSSProperties}
              onClick={() => {
                applyTheme(t.id);
                setThemeId(t.id);
              }}
            >
              <div className="theme-preview">
                <div className="theme-preview-side" />
                <div className="theme-preview-main">
                  <div className="theme-preview-dot" />
                </div>
              </div>
              <div className="theme-name">
                {t.emoji} {t.name}
              </div>
            </button>
          ))}
        </div>
      </section>

      <section className="card">
        <h2 className="section-title">🎨 Farbe</h2>
        <p className="hint">Such dir die Hauptfarbe vom Launcher aus.</p>
        <div className="accent-grid">
          {ACCENTS.map((a) => (
            <button
              type="button"
              key={a.id}
              className={`accent-swatch${a.id === accentId ? ' active' : ''}`}
              style={{ '--swatch': a.color } as CSSProperties}
              title={a.name}
              onClick={() => {
                applyAccent(a.id);
                setAccentId(a.id);
              }}
            >
              <span className="accent-dot" />
              <span className="accent-name">{a.name}</span>
            </button>
          ))}
        </div>
      </section>

      <button type="button" className="advanced-toggle" onClick={() => setAdvanced((o) => !o)}>
        {advanced ? '▾' : '▸'} Erweitert (für Profis)
      </button>

      {advanced && (
        <>
          <section className="card">
            <h2 className="section-title">Genauer RAM-Wert</h2>
            <div className="ram-editor">
              <RamSlider
                label="Maximaler RAM"
                subtitle="Mehr ist nicht immer besser"
                value={settings.default_max_ram_mb}
                min={1024}
                max={32768}
                onChange={(mb) => change((s) => withMaxRam(s, mb))}
              />
              <RamSlider
                label="Minimaler RAM"
                subtitle="Wird beim Start sofort reserviert"
                value={settings.default_min_ram_mb}
                min={512}
                max={settings.default_max_ram_mb}
                onChange={(mb) => change((s) => ({ ...s, default_min_ram_mb: mb }))}
              />
            </div>
          </section>
          <section className="card">
            <h2 className="section-title">Java</h2>
            <p className="hint">
              Normalerweise wird Java automatisch gefunden. Nur ändern, wenn du weißt, was du tust.
            </p>
            <label className="field">
              <span>Eigener Java-Pfad (optional)</span>
              <input
                type="text"
                value={javaText}
                placeholder={'z.B. C:\\Program Files\\Java\\jdk-21\\bin\\javaw.exe'}
                onChange={(e) => {
                  const text = e.currentTarget.value;
                  setJavaText(text);
                  change((s) => ({ ...s, java_path: javaPathOf(text) }));
                }}
              />
            </label>
          </section>
        </>
      )}

      <section className="card">
        <h2 className="section-title">🔊 Sounds</h2>
        <label className="checkbox">
          <input
            type="checkbox"
            checked={sounds}
            onChange={(e) => {
              const on = e.currentTarget.checked;
              setSoundsEnabled(on);
              setSounds(on);
              if (on) playClick();
            }}
          />
          Klick- und Hover-Sounds im Launcher
        </label>
      </section>

      <section className="card">
        <h2 className="section-title">❓ Hilfe</h2>
        <div className="faq">
          <details>
            <summary>Minecraft startet nicht — was tun?</summary>
            <p>
              Geh in die <b>Modpacks</b>-Seite, wähle dein Modpack und schau, ob ein Fehler angezeigt wird. Der
              Crash-Helfer schlägt oft direkt eine Lösung vor. Hilft das nicht: Modpack duplizieren und die Kopie
              testen.
            </p>
          </details>
          <details>
            <summary>Wie joine ich auf {communityServerAddress}?</summary>
            <p>
              Am schnellsten: Auf <b>Home</b> den großen <b>▶ SPIELEN</b>-Knopf drücken — das startet dein Modpack
              und joint automatisch. Oder über die <b>Server</b>-Seite mit „Direkt beitreten".
            </p>
          </details>
          <details>
            <summary>Meine FPS sind schlecht!</summary>
            <p>
              Modpack auswählen → <b>FPS-Boost</b> drücken. Das installiert die besten Performance-Mods (Sodium &amp;
              Co.) automatisch.
            </p>
          </details>
          <details>
            <summary>Wie installiere ich Mods?</summary>
            <p>
              Auf <b>Entdecken</b> nach dem Mod suchen → Modpack als Ziel wählen → installieren. Wichtig: Dein
              Modpack braucht einen Mod-Loader (z.B. 🧵 Fabric), Vanilla kann keine Mods.
            </p>
          </details>
          <details>
            <summary>Was ist Strg+K?</summary>
            <p>
              Die <b>Befehls-Palette</b>! Drück <kbd>Strg</kbd>+<kbd>K</kbd> und tipp einfach los — Seiten öffnen,
              Modpacks starten, Theme wechseln, alles ohne Maus.
            </p>
          </details>
        </div>
      </section>

      <section className="card">
        <h2 className="section-title">Über</h2>
        <div className="about-grid">
          <span className="hint">Version</span>
          <span className="mono">v{launcherVersion}</span>
          <span className="hint">Build</span>
          <span className="mono">{about.build}</span>
          <span className="hint">Daten-Ordner</span>
          <span className="mono">{about.dataDir}</span>
        </div>
      </section>
    </div>
  );
}
