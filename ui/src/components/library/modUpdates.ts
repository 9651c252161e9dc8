// The update check of an instance's mods and the update of one mod.
import { launcherApi } from '../../bridge';
import type { InstallModArgs, InstalledMod, Instance } from '../../bridge';
import { chosenFile, listProjectVersions } from '../../lib/modrinth';
import type { CatalogueVersion } from '../../lib/modrinth';

/** The newer catalogue version found for an installed mod. */
export interface ModUpdate {
  version_id: string;
  version_number: string;
  url: string;
  filename: string;
  sha1: string;
}

export type ListVersions = (
  idOrSlug: string,
  gameVersion: string | null,
  loader: string | null,
) => Promise<CatalogueVersion[]>;

/**
 * Asks the catalogue, for every mod installed from it, for the first version that fits the instance's game
 * version and loader; a first version other than the installed one is an update. Failed lookups are skipped.
 */
export async function findModUpdates(
  mods: readonly InstalledMod[],
  instance: Pick<Instance, 'loader' | 'version_id'>,
  listVersions: ListVersions = listProjectVersions,
): Promise<Record<string, ModUpdate>> {
  const loader = instance.loader === 'vanilla' ? null : instance.loader;
  const found: Record<string, ModUpdate> = {};
  await Promise.all(
    mods.map(async (mod) => {
      if (!mod.project_id || !mod.version_id) return;
      let versions: CatalogueVersion[];
      try {
        versions = await listVersions(mod.project_id, instance.version_id, loader);
      } catch {
        return;
      }
      const newest = Array.isArray(versions) ? versions[0] : undefined;
      if (!newest || newest.id === mod.version_id) return;
      const file = chosenFile(newest);
      if (!file) return;
      found[mod.filename] = {
        version_id: newest.id,
        version_number: newest.version_number,
        url: file.url,
        filename: file.filename,
        sha1: file.hashes?.sha1 ?? '',
      };
    }),
  );
  return found;
}

export interface ModUpdateCalls {
  installMod: (args: InstallModArgs) => Promise<unknown>;
  removeInstanceMod: (instanceId: string, filename: string) => Promise<unknown>;
  setModEnabled: (instanceId: string, filename: string, enabled: boolean) => Promise<unknown>;
}

/**
 * Replaces a mod by its update. The new file is fetched first; the old one is removed only after that
 * succeeded and only when its name differs, so a failed download leaves the mod as it was. A switched-off mod
 * whose new file has the same name is switched on first (the install writes the plain name) and switched off
 * again when the download fails. Rejects with the failure of the download.
 */
export async function updateMod(
  instanceId: string,
  mod: InstalledMod,
  update: ModUpdate,
  calls: ModUpdateCalls = launcherApi,
): Promise<void> {
  if (!mod.project_id) return;
  const args: InstallModArgs = {
    instance_id: instanceId,
    url: update.url,
    filename: update.filename,
    sha1: update.sha1,
    project_id: mod.project_id,
    version_id: update.version_id,
    version_number: update.version_number,
  };
  if (mod.project_title) args.project_title = mod.project_title;
  if (mod.icon_url) args.icon_url = mod.icon_url;

  const sameName = update.filename === mod.filename;
  const reEnabled = sameName && !mod.enabled;
  if (reEnabled) await calls.setModEnabled(instanceId, mod.filename, true);
  try {
    await calls.installMod(args);
  } catch (reason) {
    if (reEnabled) await calls.setModEnabled(instanceId, mod.filename, false).catch(() => undefined);
    throw reason;
  }
  if (!sameName) await calls.removeInstanceMod(instanceId, mod.filename);
}
