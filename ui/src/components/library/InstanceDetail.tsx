// The detail pane of the selected instance: head with icon and favourite, actions by status, quick options,
// RAM, installed content and the advanced section.
import type { Instance } from '../../bridge';
import { communityServerAddress } from '../../lib/config';
import { isFavorite } from '../../lib/instancePrefs';
import { loaderLabel } from '../../lib/loaders';
import { formatPlayTime, playStats } from '../../lib/playstats';
import InstalledModsPanel from './InstalledModsPanel';
import InstalledResourcesPanel from './InstalledResourcesPanel';
import InstanceIcon from './InstanceIcon';
import { LoaderPicker } from './LoaderTab';
import RamEditor from './RamEditor';
import { stageText } from './status';
import type { InstanceStatus } from './status';

export const EMOJI_ICONS = ['⛏️', '🗡️', '🏰', '🐉', '🌋', '🌊', '🚀', '🎃', '💎', '🔥', '🌲', '⚡', '🍀', '👑', '🧨', '🛡️'];

export type ContentTab = 'mods' | 'resourcepacks' | 'shaderpacks';

export interface DetailProps {
  instance: Instance;
  status: InstanceStatus;
  tab: ContentTab;
  onTab: (tab: ContentTab) => void;
  emojiOpen: boolean;
  onEmojiOpen: (open: boolean) => void;
  onEmoji: (emoji: string | null) => void;
  onFavorite: () => void;
  onLaunch: (join: boolean) => void;
  onStop: () => void;
  onAskDelete: () => void;
  fpsRunning: boolean;
  onFps: () => void;
  pvpBusy: boolean;
  onPvp: () => void;
  onReload: () => void;
  onOpenDiscover: () => void;
  advancedOpen: boolean;
  onAdvanced: () => void;
  duplicating: boolean;
  onDuplicate: () => void;
  onOpenFolder: () => void;
}

export default function InstanceDetail(p: DetailProps) {
  const { instance, status } = p;
  const minutes = playStats(instance.id).minutes;
  const favorite = isFavorite(instance.id);
  const modded = instance.loader !== 'vanilla';
  const tab: ContentTab = !modded && p.tab === 'mods' ? 'resourcepacks' : p.tab;

  return (
    <>
      <div className="detail-head">
        <div className="icon-picker-anchor">
          <button type="button" className="icon-btn" title="Icon ändern" onClick={() => p.onEmojiOpen(!p.emojiOpen)}>
            <InstanceIcon instance={instance} big />
          </button>
          {p.emojiOpen && (
            <div className="emoji-menu">
              {EMOJI_ICONS.map((emoji) => (
                <button key={emoji} type="button" className="emoji-choice" onClick={() => p.onEmoji(emoji)}>
                  {emoji}
                </button>
              ))}
              <button type="button" className="emoji-choice none" title="Kein Icon" onClick={() => p.onEmoji(null)}>
                ✕
              </button>
            </div>
          )}
        </div>
        <div className="detail-title">
          <h2>
            {instance.name}{' '}
            <button
              type="button"
              className={favorite ? 'fav-toggle on' : 'fav-toggle'}
              title={favorite ? 'Favorit entfernen' : 'Als Favorit anpinnen'}
              onClick={p.onFavorite}
            >
              {favorite ? '⭐' : '☆'}
            </button>
          </h2>
          <div className="hint">
            {loaderLabel(instance.loader)} · Minecraft {instance.version_id} · ⏱️{' '}
            {minutes >= 1 ? `${formatPlayTime(minutes)} gespielt` : 'Noch nicht gespielt'}
          </div>
        </div>
      </div>

      <div className="actions">
        {status.kind === 'installing' ? (
          <button type="button" className="btn primary big" disabled>
            <span className="spinner" /> {stageText(status)}
          </button>
        ) : status.kind === 'running' ? (
          <button type="button" className="btn danger big" onClick={p.onStop}>
            ⏹ Stoppen
          </button>
        ) : (
          <>
            <button
              type="button"
              className="btn big"
              title={`Startet das Modpack und joint direkt auf den ${communityServerAddress}-Server`}
              onClick={() => p.onLaunch(true)}
            >
              🚀 Auf {communityServerAddress} spielen
            </button>
            <button type="button" className="btn primary big" onClick={() => p.onLaunch(false)}>
              ▶ Spielen
            </button>
            <button type="button" className="btn danger" title="Dieses Modpack löschen" onClick={p.onAskDelete}>
              🗑 Löschen
            </button>
          </>
        )}
      </div>

      {status.kind === 'error' && (
        <div className="error-box" style={{ marginBottom: 16 }}>
          <b>Fehler:</b> {status.message}
        </div>
      )}
      {status.kind === 'installing' && status.total > 0 && (
        <div className="progress-bar" style={{ marginBottom: 16 }}>
          <div
            className="progress-fill"
            style={{ width: `${Math.min(100, Math.max(0, (status.current / status.total) * 100))}%` }}
          />
        </div>
      )}

      <div className="quick-options">
        {modded && (
          <div className="quick-option" data-option="fps">
            <div className="quick-option-text">
              <div className="quick-option-title">⚡ FPS-Boost</div>
              <div className="hint">Ruckelt's? Ein Klick installiert die besten Mods für mehr FPS.</div>
            </div>
            <button
              type="button"
              className="btn small-btn primary"
              title="Installiert Sodium/Lithium/FerriteCore etc. von Modrinth"
              disabled={p.fpsRunning}
              onClick={p.onFps}
            >
              Starten
            </button>
          </div>
        )}
        <div className="quick-option" data-option="pvp">
          <div className="quick-option-text">
            <div className="quick-option-title">
              ⚔ PvP-Modus
              {instance.pvp_settings_enabled && <span className="pvp-on-tag">AN</span>}
            </div>
            <div className="hint">Schaltet die besten Kampf-Einstellungen ein — gilt ab dem nächsten Start.</div>
          </div>
          <button
            type="button"
            className={instance.pvp_settings_enabled ? 'toggle-switch on' : 'toggle-switch'}
            title={instance.pvp_settings_enabled ? 'Ausschalten' : 'Einschalten'}
            disabled={p.pvpBusy}
            onClick={p.onPvp}
          >
            <span className="toggle-knob" />
          </button>
        </div>
      </div>

      <div className="card" data-card="ram">
        <div className="detail-card-title">🧠 RAM</div>
        <p className="hint">Wie viel Arbeitsspeicher dieses Modpack bekommt.</p>
        <RamEditor instance={instance} onChange={p.onReload} />
      </div>

      <div className="card" data-card="content">
        <div className="content-tabs-head">
          <div className="content-tabs">
            {modded && (
              <button
                type="button"
                className={tab === 'mods' ? 'content-tab active' : 'content-tab'}
                onClick={() => p.onTab('mods')}
              >
                🧩 Mods
              </button>
            )}
            <button
              type="button"
              className={tab === 'resourcepacks' ? 'content-tab active' : 'content-tab'}
              onClick={() => p.onTab('resourcepacks')}
            >
              🎨 Resource Packs
            </button>
            <button
              type="button"
              className={tab === 'shaderpacks' ? 'content-tab active' : 'content-tab'}
              onClick={() => p.onTab('shaderpacks')}
            >
              ✨ Shader
            </button>
          </div>
          <button type="button" className="btn small-btn" onClick={p.onOpenDiscover}>
            + Hinzufügen
          </button>
        </div>
        {tab === 'mods' && <InstalledModsPanel instance={instance} />}
        {tab === 'resourcepacks' && (
          <InstalledResourcesPanel
            instance={instance}
            subdir="resourcepacks"
            icon="🎨"
            emptyHint="Keine Resource Packs. Geh zu Entdecken → Resource Packs zum Hinzufügen."
          />
        )}
        {tab === 'shaderpacks' && (
          <InstalledResourcesPanel
            instance={instance}
            subdir="shaderpacks"
            icon="✨"
            emptyHint="Keine Shader. Geh zu Entdecken → Shaders zum Hinzufügen."
          />
        )}
      </div>

      <button type="button" className="advanced-toggle" onClick={p.onAdvanced}>
        {p.advancedOpen ? '▾' : '▸'} Erweitert (für Profis)
      </button>
      {p.advancedOpen && (
        <div className="detail-grid">
          <div className="detail-card" data-card="loader">
            <div className="detail-card-title">Loader</div>
            <p className="hint">
              Die Mod-Technik. Nur wechseln, wenn du weißt warum — sonst passen die Mods nicht mehr.
            </p>
            <LoaderPicker instance={instance} onChanged={p.onReload} />
          </div>
          <div className="detail-card" data-card="actions">
            <div className="detail-card-title">Aktionen</div>
            <div className="actions">
              <button type="button" className="btn" onClick={p.onOpenFolder}>
                Ordner öffnen
              </button>
              <button
                type="button"
                className="btn"
                title="Kopie dieses Modpacks mit allen Mods erstellen"
                disabled={p.duplicating}
                onClick={p.onDuplicate}
              >
                {p.duplicating ? (
                  <>
                    <span className="spinner" /> Dupliziere…
                  </>
                ) : (
                  'Duplizieren'
                )}
              </button>
              <button type="button" className="btn danger" onClick={p.onAskDelete}>
                Modpack löschen
              </button>
            </div>
          </div>
        </div>
      )}
    </>
  );
}
