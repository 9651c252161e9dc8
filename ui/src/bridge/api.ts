// One method per backend command the page may call.
import { invokeCommand as call } from './bridge';
import type {
  AccountsView,
  AppSettings,
  CrashAnalysis,
  FpsBoostResult,
  GpuInfo,
  HardcoreResult,
  InstallModArgs,
  InstallModpackArgs,
  InstalledMod,
  InstalledResource,
  Instance,
  JoinServer,
  LagFixResult,
  Loader,
  MegaBoostResult,
  PvpBoostResult,
  ResourcePackInfo,
  ResourceSubdir,
  RevertResult,
  SkinInfo,
  SkinVariant,
  UltraBoostResult,
  UpdateInfo,
  VersionEntry,
} from './types';

export const launcherApi = {
  listAccounts: () => call<AccountsView>('list_accounts'),
  setActiveAccount: (uuid: string) => call('set_active_account', { uuid }),
  removeAccount: (uuid: string) => call('remove_account', { uuid }),
  authOpenWindow: () => call('auth_open_window'),
  authCancel: () => call('auth_cancel'),
  listVersions: (includeSnapshots: boolean) =>
    call<VersionEntry[]>('list_versions', { includeSnapshots }),
  listInstances: () => call<Instance[]>('list_instances'),
  createInstance: (name: string, versionId: string) =>
    call<Instance>('create_instance', { name, versionId }),
  duplicateInstance: (id: string) => call<Instance>('duplicate_instance', { id }),
  setPvpSettings: (instanceId: string, enable: boolean) =>
    call<boolean>('set_pvp_settings', { instanceId, enable }),
  deleteInstance: (id: string) => call('delete_instance', { id }),
  updateInstanceRam: (id: string, minRamMb: number, maxRamMb: number) =>
    call('update_instance_ram', { id, minRamMb, maxRamMb }),
  renameInstance: (id: string, name: string) => call('rename_instance', { id, name }),
  // without a server the key is left out, not sent as null
  launchInstance: (instanceId: string, server?: JoinServer | null) =>
    call('launch_instance', server != null ? { instanceId, server } : { instanceId }),
  stopInstance: (instanceId: string) => call('stop_instance', { instanceId }),
  getSettings: () => call<AppSettings>('get_settings'),
  saveSettings: (settings: AppSettings) => call('save_settings', { settings }),
  checkUpdate: () => call<UpdateInfo>('check_update'),
  applyUpdate: (url: string) => call('apply_update', { url }),
  listInstanceMods: (instanceId: string) =>
    call<InstalledMod[]>('list_instance_mods', { instanceId }),
  installMod: (args: InstallModArgs) => call<InstalledMod>('install_mod', { args }),
  removeInstanceMod: (instanceId: string, filename: string) =>
    call('remove_instance_mod', { instanceId, filename }),
  setModEnabled: (instanceId: string, filename: string, enabled: boolean) =>
    call('set_mod_enabled', { instanceId, filename, enabled }),
  installResource: (
    instanceId: string,
    subdir: ResourceSubdir,
    url: string,
    filename: string,
    sha1: string,
  ) => call<string>('install_resource', { instanceId, subdir, url, filename, sha1 }),
  listInstanceResources: (instanceId: string, subdir: ResourceSubdir) =>
    call<InstalledResource[]>('list_instance_resources', { instanceId, subdir }),
  removeInstanceResource: (instanceId: string, subdir: ResourceSubdir, filename: string) =>
    call('remove_instance_resource', { instanceId, subdir, filename }),
  setResourceEnabled: (
    instanceId: string,
    subdir: ResourceSubdir,
    filename: string,
    enabled: boolean,
  ) => call('set_resource_enabled', { instanceId, subdir, filename, enabled }),
  installModpack: (args: InstallModpackArgs) => call<string>('install_modpack', { args }),
  setInstanceLoader: (id: string, loader: Loader) => call('set_instance_loader', { id, loader }),
  openInstanceFolder: (instanceId: string) => call('open_instance_folder', { instanceId }),
  analyzeCrash: (instanceId: string) => call<CrashAnalysis>('analyze_crash', { instanceId }),
  fixMissingMod: (instanceId: string, modId: string) =>
    call<boolean>('fix_missing_mod', { instanceId, modId }),
  fixOutdatedMod: (instanceId: string, modId: string) =>
    call<boolean>('fix_outdated_mod', { instanceId, modId }),
  fixCrashingMod: (instanceId: string, filename: string) =>
    call('fix_crashing_mod', { instanceId, filename }),
  fixOom: (instanceId: string, newMaxRamMb: number) => call('fix_oom', { instanceId, newMaxRamMb }),
  skinCurrent: (uuid: string) => call<SkinInfo | null>('skin_current', { uuid }),
  skinUpload: (uuid: string, variant: SkinVariant, pngBase64: string) =>
    call('skin_upload', { uuid, variant, pngBase64 }),
  skinReset: (uuid: string) => call('skin_reset', { uuid }),
  fpsBoost: (instanceId: string) => call<FpsBoostResult>('fps_boost', { instanceId }),
  tuningCheckPassword: (password: string) => call<boolean>('tuning_check_password', { password }),
  tuningSetPvpBoost: (instanceId: string, enable: boolean) =>
    call<PvpBoostResult>('tuning_set_pvp_boost', { instanceId, enable }),
  tuningListResourcepacks: (instanceId: string) =>
    call<ResourcePackInfo[]>('tuning_list_resourcepacks', { instanceId }),
  tuningSetResourcepackEnabled: (instanceId: string, filename: string, enabled: boolean) =>
    call('tuning_set_resourcepack_enabled', { instanceId, filename, enabled }),
  tuningDisableAllResourcepacks: (instanceId: string) =>
    call<number>('tuning_disable_all_resourcepacks', { instanceId }),
  tuningUltraBoost: (instanceId: string) =>
    call<UltraBoostResult>('tuning_ultra_boost', { instanceId }),
  tuningSetAikarFlags: (enabled: boolean) => call('tuning_set_aikar_flags', { enabled }),
  tuningRevertUltraBoost: (instanceId: string) =>
    call<RevertResult>('tuning_revert_ultra_boost', { instanceId }),
  tuningDetectGpu: () => call<GpuInfo>('tuning_detect_gpu'),
  tuningMegaBoost: (instanceId: string) =>
    call<MegaBoostResult>('tuning_mega_boost', { instanceId }),
  tuningSetFastStart: (enabled: boolean) => call('tuning_set_fast_start', { enabled }),
  tuningInstallLagFix: (instanceId: string) =>
    call<LagFixResult>('tuning_install_lag_fix', { instanceId }),
  tuningInstallHardcore: () => call<HardcoreResult>('tuning_install_hardcore'),
};

export type LauncherApi = typeof launcherApi;
