// Records exchanged with the backend, with the backend's snake_case keys.

export type Loader = 'vanilla' | 'fabric' | 'forge' | 'quilt' | 'neoforge';
export type GcKind = 'g1' | 'zgc' | 'parallel';
export type SkinVariant = 'classic' | 'slim';
export type ResourceSubdir = 'resourcepacks' | 'shaderpacks';

export interface ModpackRef {
  project_id: string;
  version_id: string;
  version_number: string;
  name: string;
  icon_url: string | null;
}

export interface Instance {
  id: string;
  name: string;
  version_id: string;
  loader: Loader;
  min_ram_mb: number;
  max_ram_mb: number;
  created_at: string;
  last_played: string | null;
  modpack: ModpackRef | null;
  pvp_boost_enabled: boolean;
  pvp_settings_enabled: boolean;
}

export interface AppSettings {
  default_min_ram_mb: number;
  default_max_ram_mb: number;
  java_path: string | null;
  gc: GcKind;
  aikar_flags: boolean;
  fast_start: boolean;
}

export interface AccountSummary {
  uuid: string;
  username: string;
}

export interface AccountsView {
  accounts: AccountSummary[];
  active_uuid: string | null;
}

export interface SkinInfo {
  url: string;
  variant: SkinVariant;
}

export interface VersionEntry {
  id: string;
  type: 'release' | 'snapshot' | 'old_beta' | 'old_alpha';
  url: string;
  time: string;
  releaseTime: string;
  sha1: string;
}

export interface JoinServer {
  host: string;
  port: number;
}

export interface InstalledMod {
  filename: string;
  size: number;
  enabled: boolean;
  project_id: string | null;
  version_id: string | null;
  version_number: string | null;
  project_title: string | null;
  icon_url: string | null;
}

export interface InstalledResource {
  filename: string;
  enabled: boolean;
  size: number;
}

export type ResourcePackInfo = InstalledResource;

export interface InstallModArgs {
  instance_id: string;
  url: string;
  filename: string;
  sha1: string;
  project_id: string;
  version_id: string;
  version_number: string;
  project_title?: string;
  icon_url?: string;
}

export interface InstallModpackArgs {
  mrpack_url: string;
  project_id: string;
  version_id: string;
  version_number: string;
  name: string;
  icon_url?: string;
  /** The catalogue's SHA-1 of the archive; the backend checks the download against it. */
  sha1?: string;
}

export interface UpdateInfo {
  current_version: string;
  latest_version: string;
  download_url: string;
  notes: string | null;
  update_available: boolean;
}

export type CrashIssue =
  | { kind: 'missing_mod'; mod_id: string; required_version: string | null; wanted_by: string | null }
  | {
      kind: 'outdated_mod';
      mod_id: string;
      required_version: string | null;
      current_version: string | null;
      wanted_by: string | null;
    }
  | { kind: 'crashing_mod'; mod_id: string | null; filename: string | null; reason: string | null }
  | { kind: 'out_of_memory'; current_max_mb: number | null }
  | { kind: 'unknown'; reason: string | null };

export interface CrashAnalysis {
  log_path: string | null;
  crash_path: string | null;
  raw_excerpt: string;
  issues: CrashIssue[];
}

export interface GpuInfo {
  vendor: string;
  name: string;
  supports_mesh_shaders: boolean;
}

export interface PvpBoostResult {
  disabled: string[];
  enabled: string[];
}

export interface UltraBoostResult {
  options_written: boolean;
  sodium_written: boolean;
  gpu_registry_set: boolean;
  aikar_enabled: boolean;
}

export interface RevertResult {
  sodium_deleted: boolean;
  options_reset: boolean;
  gpu_registry_removed: boolean;
}

export interface FpsBoostSkip {
  mod_id: string;
  reason: string;
}

export interface FpsBoostResult {
  installed: string[];
  skipped: FpsBoostSkip[];
}

export interface MegaBoostResult {
  gpu: GpuInfo;
  fps_mods: FpsBoostResult;
  nvidium_installed: boolean;
  ultra_boost: UltraBoostResult;
}

export interface LagFixResult {
  installed: string[];
  already_present: string[];
  skipped: string[];
  errors: string[];
}

export interface HardcoreResult {
  instance_id: string;
  installed: string[];
  already: number;
  disabled: string[];
  errors: string[];
}

/* Event payloads */

export interface InstallProgress {
  instance_id: string;
  stage: string;
  current: number;
  total: number;
}

export interface LogLine {
  instance_id: string;
  stream: 'stdout' | 'stderr';
  line: string;
}

export interface GameExit {
  instance_id: string;
  code: number | null;
}

/** label (ignored), bytes downloaded, total bytes (0 while unknown) */
export type UpdateProgress = [string, number, number];

export interface BackendEventPayloads {
  'install:progress': InstallProgress;
  'game:log': LogLine;
  'game:exit': GameExit;
  'auth:success': unknown;
  'auth:error': string;
  'update:progress': UpdateProgress;
}

export type BackendEventName = keyof BackendEventPayloads;

export interface BackendEvent<T> {
  event: string;
  payload: T;
}
