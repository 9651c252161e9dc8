// In-memory stand-in for the backend, used when the page runs in a plain browser.
import type {
  AccountsView,
  AppSettings,
  CrashAnalysis,
  FpsBoostResult,
  GpuInfo,
  HardcoreResult,
  InstalledMod,
  InstalledResource,
  Instance,
  LagFixResult,
  MegaBoostResult,
  PvpBoostResult,
  RevertResult,
  UltraBoostResult,
  UpdateInfo,
  VersionEntry,
} from './types';

export const DEMO_DELAY_MS = 150;

type Args = Record<string, unknown>;

export interface DemoData {
  accounts: AccountsView;
  instances: Instance[];
  /** installed mods by instance id */
  mods: Map<string, InstalledMod[]>;
  /** one list for resource packs, shader packs and the tuning page */
  packs: InstalledResource[];
  settings: AppSettings;
  versions: VersionEntry[];
  /** last demo id handed out ("demo-" + counter) */
  idCounter: number;
}

export function createDemoData(): DemoData {
  const release = (id: string): VersionEntry => ({
    id,
    type: 'release',
    url: '',
    time: '2026-01-01T00:00:00Z',
    releaseTime: '2026-01-01T00:00:00Z',
    sha1: '',
  });
  return {
    accounts: {
      accounts: [{ uuid: '5b7e1c04-2d9a-4f63-8e15-a0c9d7f42b68', username: 'DemoSpieler' }],
      active_uuid: '5b7e1c04-2d9a-4f63-8e15-a0c9d7f42b68',
    },
    instances: [
      {
        id: 'demo-morva',
        name: 'Morva Server',
        version_id: '1.21.4',
        loader: 'fabric',
        min_ram_mb: 2048,
        max_ram_mb: 4096,
        created_at: '2026-01-15T12:00:00Z',
        last_played: '2026-06-05T18:30:00Z',
        modpack: null,
        pvp_boost_enabled: false,
        pvp_settings_enabled: false,
      },
      {
        id: 'demo-kreativ',
        name: 'Kreativ Welt',
        version_id: '1.21.4',
        loader: 'vanilla',
        min_ram_mb: 1024,
        max_ram_mb: 2048,
        created_at: '2026-03-02T09:00:00Z',
        last_played: null,
        modpack: null,
        pvp_boost_enabled: false,
        pvp_settings_enabled: false,
      },
    ],
    mods: new Map([
      [
        'demo-morva',
        [
          {
            filename: 'sodium-fabric-0.6.5.jar',
            size: 1234567,
            enabled: true,
            project_id: 'AANobbMI',
            version_id: null,
            version_number: '0.6.5',
            project_title: 'Sodium',
            icon_url: null,
          },
          {
            filename: 'morva-client-1.0.0.jar',
            size: 456789,
            enabled: true,
            project_id: null,
            version_id: null,
            version_number: '1.0.0',
            project_title: 'Morva Client',
            icon_url: null,
          },
        ],
      ],
    ]),
    packs: [
      { filename: 'MorvaPack.zip', enabled: true, size: 8500000 },
      { filename: 'Faithful32.zip', enabled: false, size: 24000000 },
    ],
    settings: {
      default_min_ram_mb: 2048,
      default_max_ram_mb: 4096,
      java_path: null,
      gc: 'g1',
      aikar_flags: false,
      fast_start: false,
    },
    versions: ['1.21.4', '1.21.3', '1.21.1', '1.20.4', '1.20.1'].map(release),
    idCounter: 0,
  };
}

const DEMO_GPU: GpuInfo = { vendor: 'Demo', name: 'Demo GPU 4090', supports_mesh_shaders: true };
const DEMO_ULTRA: UltraBoostResult = {
  options_written: true,
  sodium_written: true,
  gpu_registry_set: false,
  aikar_enabled: true,
};
const DEMO_FPS: FpsBoostResult = { installed: ['sodium', 'lithium'], skipped: [] };

/** Commands the demo accepts and answers with nothing, changing nothing. */
const DEMO_NO_OPS = new Set([
  'auth_open_window',
  'auth_cancel',
  'launch_instance',
  'stop_instance',
  'apply_update',
  'open_instance_folder',
  'skin_upload',
  'skin_reset',
  'fix_missing_mod',
  'fix_outdated_mod',
  'fix_crashing_mod',
  'fix_oom',
  'tuning_set_aikar_flags',
  'tuning_set_fast_start',
]);

/** What crosses the real bridge is JSON; the demo copies in and out the same way. */
function viaJson<T>(value: T): T {
  return value === undefined ? value : (JSON.parse(JSON.stringify(value)) as T);
}

function isRecord(value: unknown): value is Args {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

export class DemoBackend {
  readonly data: DemoData;
  private readonly delayMs: number;

  constructor(delayMs: number = DEMO_DELAY_MS, data: DemoData = createDemoData()) {
    this.delayMs = delayMs;
    this.data = data;
  }

  /** Answers after the demo delay; never rejects. */
  invoke(command: string, args: unknown = {}): Promise<unknown> {
    let input: Args;
    try {
      const copy: unknown = viaJson(args);
      input = isRecord(copy) ? copy : {};
    } catch {
      input = {};
    }
    return new Promise((resolve) => {
      setTimeout(() => {
        try {
          resolve(viaJson(this.answer(command, input)));
        } catch (err) {
          console.warn(`[demo] ${command}:`, err);
          resolve(undefined);
        }
      }, this.delayMs);
    });
  }

  private nextId(): string {
    this.data.idCounter += 1;
    return `demo-${this.data.idCounter}`;
  }

  private newInstance(id: string, name: string, versionId: string): Instance {
    return {
      id,
      name,
      version_id: versionId,
      loader: 'vanilla',
      min_ram_mb: this.data.settings.default_min_ram_mb,
      max_ram_mb: this.data.settings.default_max_ram_mb,
      created_at: '2026-06-06T12:00:00Z',
      last_played: null,
      modpack: null,
      pvp_boost_enabled: false,
      pvp_settings_enabled: false,
    };
  }

  private answer(command: string, a: Args): unknown {
    const d = this.data;
    const instance = (id: unknown) => d.instances.find((i) => i.id === id);

    switch (command) {
      case 'list_accounts':
        return d.accounts;
      case 'set_active_account':
        d.accounts.active_uuid = (a.uuid as string | undefined) ?? null;
        return undefined;
      case 'remove_account':
        d.accounts.accounts = d.accounts.accounts.filter((acc) => acc.uuid !== a.uuid);
        if (d.accounts.active_uuid === a.uuid) d.accounts.active_uuid = null;
        return undefined;

      case 'list_versions':
        return d.versions;

      case 'list_instances':
        return d.instances;
      case 'create_instance': {
        const created = this.newInstance(this.nextId(), a.name as string, a.versionId as string);
        d.instances.push(created);
        return created;
      }
      case 'duplicate_instance': {
        const found = instance(a.id);
        const source = found ?? d.instances[0];
        const id = this.nextId();
        const name = `${found ? found.name : 'Instanz'} (Kopie)`;
        // with no instance left there is nothing to copy: start from a fresh one
        const copy: Instance = source
          ? { ...viaJson(source), id, name }
          : this.newInstance(id, name, d.versions[0].id);
        d.instances.push(copy);
        return copy;
      }
      case 'delete_instance': {
        const at = d.instances.findIndex((i) => i.id === a.id);
        if (at >= 0) d.instances.splice(at, 1);
        return undefined;
      }
      case 'rename_instance': {
        const found = instance(a.id);
        if (found) found.name = a.name as string;
        return undefined;
      }
      case 'update_instance_ram': {
        const found = instance(a.id);
        if (found) {
          found.min_ram_mb = a.minRamMb as number;
          found.max_ram_mb = a.maxRamMb as number;
        }
        return undefined;
      }
      case 'set_instance_loader': {
        const found = instance(a.id);
        if (found) found.loader = a.loader as Instance['loader'];
        return undefined;
      }
      case 'set_pvp_settings': {
        const found = instance(a.instanceId);
        if (found) found.pvp_settings_enabled = a.enable as boolean;
        return a.enable;
      }

      case 'get_settings':
        return d.settings;
      case 'save_settings':
        // a call without a settings record keeps the current one
        if (isRecord(a.settings)) d.settings = a.settings as unknown as AppSettings;
        return undefined;

      case 'check_update':
        return {
          current_version: 'demo',
          latest_version: 'demo',
          download_url: '',
          notes: null,
          update_available: false,
        } satisfies UpdateInfo;

      case 'list_instance_mods':
        return d.mods.get(a.instanceId as string) ?? [];
      case 'set_mod_enabled': {
        const mod = d.mods.get(a.instanceId as string)?.find((m) => m.filename === a.filename);
        if (mod) mod.enabled = a.enabled as boolean;
        return undefined;
      }
      case 'remove_instance_mod': {
        const id = a.instanceId as string;
        const list = d.mods.get(id);
        if (list) d.mods.set(id, list.filter((m) => m.filename !== a.filename));
        return undefined;
      }
      case 'install_mod': {
        const args = isRecord(a.args) ? a.args : {};
        const text = (key: string) => (args[key] as string | null | undefined) ?? null;
        const record: InstalledMod = {
          filename: (args.filename as string | undefined) ?? 'demo-mod.jar',
          size: 1000000,
          enabled: true,
          project_id: text('project_id'),
          version_id: text('version_id'),
          version_number: text('version_number'),
          project_title: text('project_title'),
          icon_url: text('icon_url'),
        };
        if (typeof args.instance_id === 'string') {
          const list = d.mods.get(args.instance_id) ?? [];
          if (!list.some((m) => m.filename === record.filename)) list.push(record);
          d.mods.set(args.instance_id, list);
        }
        return record;
      }

      case 'list_instance_resources':
      case 'tuning_list_resourcepacks':
        return d.packs;
      case 'set_resource_enabled':
      case 'tuning_set_resourcepack_enabled': {
        const pack = d.packs.find((p) => p.filename === a.filename);
        if (pack) pack.enabled = a.enabled as boolean;
        return undefined;
      }
      case 'remove_instance_resource':
        d.packs = d.packs.filter((p) => p.filename !== a.filename);
        return undefined;
      case 'install_resource':
        return (a.filename as string | undefined) ?? 'demo.zip';
      case 'tuning_disable_all_resourcepacks': {
        let count = 0;
        for (const pack of d.packs) {
          if (pack.enabled) count += 1;
          pack.enabled = false;
        }
        return count;
      }

      case 'tuning_check_password':
        return true;
      case 'tuning_detect_gpu':
        return DEMO_GPU;
      case 'tuning_set_pvp_boost':
        return { disabled: ['beispiel-mod.jar'], enabled: [] } satisfies PvpBoostResult;
      case 'tuning_ultra_boost':
        return DEMO_ULTRA;
      case 'tuning_revert_ultra_boost':
        return {
          sodium_deleted: true,
          options_reset: true,
          gpu_registry_removed: false,
        } satisfies RevertResult;
      case 'tuning_mega_boost':
        return {
          gpu: DEMO_GPU,
          fps_mods: DEMO_FPS,
          nvidium_installed: false,
          ultra_boost: DEMO_ULTRA,
        } satisfies MegaBoostResult;
      case 'tuning_install_lag_fix':
        return {
          installed: ['lithium', 'ferritecore'],
          already_present: ['sodium'],
          skipped: [],
          errors: [],
        } satisfies LagFixResult;
      case 'tuning_install_hardcore':
        return {
          instance_id: 'demo-morva',
          installed: ['beispiel-mod'],
          already: 2,
          disabled: [],
          errors: [],
        } satisfies HardcoreResult;
      case 'fps_boost':
        return DEMO_FPS;

      case 'skin_current':
        return null;
      case 'analyze_crash':
        return {
          log_path: null,
          crash_path: null,
          raw_excerpt: 'Demo-Modus: kein echter Crash-Log vorhanden.',
          issues: [],
        } satisfies CrashAnalysis;
      case 'install_modpack':
        return 'demo-morva';

      default:
        if (!DEMO_NO_OPS.has(command)) console.warn(`[demo] Unbekanntes Kommando: ${command}`, a);
        return undefined;
    }
  }
}

/** The page's one demo backend, made when the script loads; its changes last until reload. */
export const demoBackend = new DemoBackend();
