// Sizes and memory amounts as the library shows them.

/** "999 B", "1.5 KB", "1.9 MB": decimal thresholds, binary divisors. */
export function formatSize(bytes: number): string {
  if (bytes > 1_000_000) return `${(bytes / 1_048_576).toFixed(1)} MB`;
  if (bytes > 1_000) return `${(bytes / 1_024).toFixed(1)} KB`;
  return `${bytes} B`;
}

/** Megabytes as gigabytes: "4" for a whole number, else one decimal ("2.5"). */
export function formatGb(mb: number): string {
  const gb = mb / 1024;
  return Number.isInteger(gb) ? String(gb) : gb.toFixed(1);
}

export const RAM_MAX_LIMIT_MB = 32768;
export const RAM_MAX_FLOOR_MB = 1024;
export const RAM_MIN_FLOOR_MB = 512;
export const RAM_STEP_MB = 512;

export interface RamPair {
  min: number;
  max: number;
}

/** The values stored when a RAM slider is released at `value`: the maximum never ends below the minimum. */
export function ramAfterRelease(slider: 'min' | 'max', value: number, current: RamPair): RamPair {
  const min = slider === 'min' ? value : current.min;
  const max = Math.max(slider === 'max' ? value : current.max, min);
  return { min, max };
}

/** The maximum the out-of-memory repair sets: 2 GB more, at most 32 GB. */
export function oomRepairMaxMb(currentMaxMb: number): number {
  return Math.min(RAM_MAX_LIMIT_MB, currentMaxMb + 2048);
}
