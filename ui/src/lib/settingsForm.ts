// Settings page rules: RAM presets and changes, labels, and saves that go out one at a time.
import type { AppSettings } from '../bridge/types';

export interface RamPreset {
  key: 'low' | 'normal' | 'high';
  emoji: string;
  label: string;
  note: string;
  mb: number;
}

export const RAM_PRESETS: readonly RamPreset[] = [
  { key: 'low', emoji: '🟢', label: 'Wenig', note: 'für ältere PCs', mb: 4096 },
  { key: 'normal', emoji: '🔵', label: 'Normal', note: 'empfohlen', mb: 8192 },
  { key: 'high', emoji: '🟣', label: 'Viel', note: 'für große Modpacks', mb: 12288 },
];

export function withPreset(s: AppSettings, mb: number): AppSettings {
  return { ...s, default_max_ram_mb: mb, default_min_ram_mb: Math.min(s.default_min_ram_mb, mb) };
}

export function withMaxRam(s: AppSettings, mb: number): AppSettings {
  return { ...s, default_max_ram_mb: mb, default_min_ram_mb: Math.min(s.default_min_ram_mb, mb) };
}

/** The trimmed path, or null when nothing is left. */
export function javaPathOf(text: string): string | null {
  const t = text.trim();
  return t === '' ? null : t;
}

/** "4", "4.5" */
export function gbValue(mb: number): string {
  return mb % 1024 === 0 ? String(mb / 1024) : (mb / 1024).toFixed(1);
}

/** Left end of the slider scale: "0.5 GB", "1 GB". */
export function scaleMin(mb: number): string {
  return `${mb < 1024 ? (mb / 1024).toFixed(1) : String(Math.round(mb / 1024))} GB`;
}

export function scaleMax(mb: number): string {
  return `${Math.round(mb / 1024)} GB`;
}

/**
 * Runs tasks strictly one after another, in the order they were added, so a record
 * sent later always reaches the backend after the ones before it. A failed task does
 * not stop the ones behind it.
 */
export function serialQueue() {
  let tail: Promise<unknown> = Promise.resolve();
  return <T>(task: () => Promise<T>): Promise<T> => {
    const run = tail.then(task, task);
    tail = run.catch(() => undefined);
    return run;
  };
}

export function buildLabel(userAgent: string): { build: string; dataDir: string } {
  return userAgent.includes('Linux')
    ? { build: 'linux-x64', dataDir: '~/.local/share/MorvaLauncher' }
    : { build: 'windows-x64', dataDir: '%APPDATA%\\MorvaLauncher' };
}
