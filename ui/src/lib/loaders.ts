// Display labels of the mod loaders.

const LOADER_LABELS: Record<string, string> = {
  fabric: '🧵 Fabric',
  quilt: '🪡 Quilt',
  forge: '⚒️ Forge',
  neoforge: '🦊 NeoForge',
  vanilla: '🍦 Vanilla',
};

/** The label of a loader value; an unknown value is shown as it is. */
export function loaderLabel(loader: string): string {
  return Object.prototype.hasOwnProperty.call(LOADER_LABELS, loader)
    ? LOADER_LABELS[loader]
    : String(loader);
}
