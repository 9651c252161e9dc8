// Shared records for the unit tests.
import type { Instance } from '../../src/bridge/types';

/** An instance named after its id in capitals; `extra` overrides any field. */
export function inst(id: string, extra: Partial<Instance> = {}): Instance {
  return {
    id,
    name: id.toUpperCase(),
    version_id: '1.21.4',
    loader: 'fabric',
    min_ram_mb: 1024,
    max_ram_mb: 4096,
    created_at: '2026-01-01T00:00:00Z',
    last_played: null,
    modpack: null,
    pvp_boost_enabled: false,
    pvp_settings_enabled: false,
    ...extra,
  };
}
