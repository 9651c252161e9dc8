// Tuning page rules: RAM zones, pack sizes and the outcome lines of its actions.
import type { HardcoreResult, LagFixResult, PvpBoostResult, RevertResult } from '../bridge/types';

export type ZoneKey = 'green' | 'yellow' | 'red';

export interface RamZone {
  key: ZoneKey;
  badge: string;
  advice: string;
}

export function ramZone(maxRamMb: number): RamZone {
  const gb = maxRamMb / 1024;
  if (gb <= 8)
    return { key: 'green', badge: '✅ OPTIMAL', advice: 'Perfekte Größe für Minecraft. Schnelle GC-Pausen, viel FPS.' };
  if (gb <= 16)
    return {
      key: 'yellow',
      badge: '⚠️ OKAY',
      advice: 'Funktioniert, aber GC-Pausen werden spürbar. 8 GB wären besser.',
    };
  return {
    key: 'red',
    badge: '❌ ZU VIEL',
    advice: 'GC-Pausen werden lang, FPS leiden. Stell auf 8 GB für besseres Spielgefühl.',
  };
}

/** Marker position in percent of the 32 GB bar, at most 100. */
export function ramMarkerPercent(maxRamMb: number): number {
  return Math.min(100, (maxRamMb / 32768) * 100);
}

export function packSizeText(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1024 * 1024) return `${Math.round(bytes / 1024)} KB`;
  return `${(bytes / (1024 * 1024)).toFixed(1)} MB`;
}

export function revertText(r: RevertResult): string {
  const marks = [
    r.sodium_deleted ? '✓ Sodium' : '✓ kein Sodium-Override',
    r.options_reset ? '✓ options.txt' : '✓ keine options.txt',
    r.gpu_registry_removed ? '✓ GPU-Hint' : '✓ kein GPU-Hint',
    '✓ Mods',
    '✓ Aikar',
  ];
  return `Alles zurückgesetzt: ${marks.join(', ')}. Starte Minecraft neu!`;
}

export const RESET_CONFIRM = [
  'Performance-Reset?',
  '',
  'Setzt ALLES vom alten Ultra-Boost zurück:',
  '• options.txt → Minecraft Defaults (Render 12, fancy, vsync an)',
  '• Sodium-Config gelöscht (baut neue Standards)',
  '• Alle Mods reaktiviert (voicechat, etc.)',
  '• Aikar JVM-Flags aus',
  '• NVIDIA-Registry-Hint entfernt',
].join('\n');

export function pvpText(r: PvpBoostResult, enable: boolean): string {
  const names = enable ? r.disabled : r.enabled;
  const list = Array.isArray(names) ? names : [];
  if (enable) return `${list.length} Mod(s) deaktiviert: ${list.length ? list.join(', ') : '(keine gefunden)'}`;
  return `${list.length} Mod(s) wieder aktiviert: ${list.length ? list.join(', ') : '(keine deaktivierten)'}`;
}

export interface OutcomeLine {
  /** classes after "alert" */
  kind: '' | 'ok' | 'error';
  text: string;
}

const list = (v: unknown): string[] => (Array.isArray(v) ? v.map(String) : []);

export function hardcoreLines(r: HardcoreResult): OutcomeLine[] {
  const installed = list(r.installed);
  const disabled = list(r.disabled);
  const errors = list(r.errors);
  const already = typeof r.already === 'number' ? r.already : 0;
  const out: OutcomeLine[] = [];
  if (installed.length) out.push({ kind: 'ok', text: `✅ Neu installiert (${installed.length}): ${installed.join(', ')}` });
  if (already > 0) out.push({ kind: '', text: `ℹ️ Schon vorhanden: ${already}` });
  if (disabled.length) out.push({ kind: '', text: `🛡️ Deaktiviert (Konflikt/Duplikat): ${disabled.join(', ')}` });
  if (errors.length) out.push({ kind: 'error', text: `❌ Fehler: ${errors.join(' · ')}` });
  if (!installed.length && !errors.length) out.push({ kind: 'ok', text: '✅ Modpack ist aktuell.' });
  return out;
}

export function hardcoreFailure(message: string): HardcoreResult {
  return { instance_id: '', installed: [], already: 0, disabled: [], errors: [message] };
}

export function lagFixLines(r: LagFixResult): OutcomeLine[] {
  const installed = list(r.installed);
  const present = list(r.already_present);
  const skipped = list(r.skipped);
  const errors = list(r.errors);
  const out: OutcomeLine[] = [];
  if (installed.length) out.push({ kind: 'ok', text: `✅ Installiert (${installed.length}): ${installed.join(', ')}` });
  if (present.length) out.push({ kind: '', text: `ℹ️ Schon da (${present.length}): ${present.join(', ')}` });
  if (skipped.length) out.push({ kind: '', text: `⚠️ Übersprungen: ${skipped.join(' · ')}` });
  if (errors.length) out.push({ kind: 'error', text: `❌ Fehler: ${errors.join(' · ')}` });
  return out;
}

export function lagFixFailure(message: string): LagFixResult {
  return { installed: [], already_present: [], skipped: [], errors: [message] };
}
