// A catalogue project: its versions, and installing one into the target instance.
import { useEffect, useState } from 'react';
import { launcherApi, listenEvent } from '../../bridge';
import type { InstallModArgs, InstallProgress, ResourceSubdir } from '../../bridge';
import {
  MODRINTH_SITE,
  chosenFile,
  failureText,
  formatCount,
  getProjects,
  getVersion,
  listProjectVersions,
  projectPageUrl,
  type CatalogueVersion,
  type ProjectKind,
  type SearchHit,
  type VersionFile,
} from '../../lib/modrinth';
import { ProjectIcon } from './ModCard';
import Overlay from '../Overlay';

export interface ModDetailDialogProps {
  type: ProjectKind;
  hit: SearchHit;
  targetId: string | null;
  targetName: string | null;
  alreadyInstalled: boolean;
  loader: string;
  gameVersion: string;
  onInstalled: () => void;
  onClose: () => void;
}

const NO_TARGET = 'Kein Modpack ausgewählt';
const VERSIONS_SHOWN = 12;
const SITE_HOST = new URL(MODRINTH_SITE).host;

function requiredDeps(v: CatalogueVersion) {
  return (Array.isArray(v.dependencies) ? v.dependencies : []).filter((d) => d.dependency_type === 'required');
}

/** The archive's SHA-1 when the catalogue gives a well-formed one; a pack without it installs unchecked. */
function packSha1(file: VersionFile): string | undefined {
  const sha1 = file.hashes?.sha1;
  return typeof sha1 === 'string' && /^[0-9a-fA-F]{40}$/.test(sha1) ? sha1.toLowerCase() : undefined;
}

/** The SHA-1 the backend checks the download against; a file without one is not installed. */
function sha1Of(file: VersionFile): string {
  const sha1 = file.hashes?.sha1;
  if (typeof sha1 !== 'string' || !/^[0-9a-fA-F]{40}$/.test(sha1)) {
    throw new Error(`${file.filename}: keine SHA-1-Prüfsumme`);
  }
  return sha1.toLowerCase();
}

function versionTypeClass(t: string): string {
  return /^[a-z_]+$/.test(t) ? t : '';
}

function progressWidth(p: InstallProgress): string {
  if (!(p.total > 0)) return '30%';
  const share = Math.min(1, Math.max(0, p.current / p.total));
  return `${Math.round(share * 1000) / 10}%`;
}

export default function ModDetailDialog({
  type,
  hit,
  targetId,
  targetName,
  alreadyInstalled,
  loader,
  gameVersion,
  onInstalled,
  onClose,
}: ModDetailDialogProps) {
  const [versions, setVersions] = useState<CatalogueVersion[] | null>(null);
  const [installingId, setInstallingId] = useState<string | null>(null);
  const [installed, setInstalled] = useState<ReadonlySet<string>>(new Set());
  const [error, setError] = useState<string | null>(null);
  const [progress, setProgress] = useState<InstallProgress | null>(null);

  const versionLoader = type === 'mod' || type === 'modpack' ? loader : null;
  const versionGame = gameVersion !== '' ? gameVersion : null;

  useEffect(() => {
    let alive = true;
    listProjectVersions(hit.slug, versionGame, versionLoader).then(
      (list) => {
        if (alive) setVersions(Array.isArray(list) ? list : []);
      },
      (reason: unknown) => {
        if (alive) setError(failureText(reason));
      },
    );
    return () => {
      alive = false;
    };
  }, [hit.slug, versionGame, versionLoader]);

  useEffect(() => {
    const sub = listenEvent('install:progress', (e) => setProgress(e.payload));
    return () => sub.unsubscribe();
  }, []);

  const markInstalled = (id: string) => setInstalled((prev) => new Set(prev).add(id));

  const installMod = async (v: CatalogueVersion) => {
    if (!targetId) {
      setError(NO_TARGET);
      return;
    }
    setInstallingId(v.id);
    setError(null);
    try {
      const deps: CatalogueVersion[] = [];
      for (const d of requiredDeps(v)) {
        if (d.version_id) {
          deps.push(await getVersion(d.version_id));
        } else if (d.project_id) {
          const list = await listProjectVersions(d.project_id, versionGame, versionLoader);
          if (Array.isArray(list) && list.length > 0) deps.push(list[0]);
        }
      }
      const projects = await getProjects([v.project_id, ...deps.map((d) => d.project_id)]);
      for (const version of [v, ...deps]) {
        const file = chosenFile(version);
        if (!file) continue;
        const project = Array.isArray(projects) ? projects.find((p) => p.id === version.project_id) : undefined;
        const args: InstallModArgs = {
          instance_id: targetId,
          url: file.url,
          filename: file.filename,
          sha1: sha1Of(file),
          project_id: version.project_id,
          version_id: version.id,
          version_number: version.version_number,
        };
        if (project?.title != null) args.project_title = project.title;
        if (project?.icon_url != null) args.icon_url = project.icon_url;
        await launcherApi.installMod(args);
      }
      markInstalled(v.id);
      onInstalled();
    } catch (reason) {
      setError(failureText(reason));
    } finally {
      setInstallingId(null);
    }
  };

  const installPack = async (v: CatalogueVersion, subdir: ResourceSubdir) => {
    if (!targetId) {
      setError(NO_TARGET);
      return;
    }
    const file = chosenFile(v);
    if (!file) return;
    setInstallingId(v.id);
    setError(null);
    try {
      await launcherApi.installResource(targetId, subdir, file.url, file.filename, sha1Of(file));
      markInstalled(v.id);
    } catch (reason) {
      setError(failureText(reason));
    } finally {
      setInstallingId(null);
    }
  };

  const installModpack = async (v: CatalogueVersion) => {
    const file = chosenFile(v);
    if (!file) return;
    setInstallingId(v.id);
    setError(null);
    try {
      const sha1 = packSha1(file);
      const args = {
        mrpack_url: file.url,
        project_id: v.project_id,
        version_id: v.id,
        version_number: v.version_number,
        name: hit.title,
        ...(hit.icon_url != null ? { icon_url: hit.icon_url } : {}),
        ...(sha1 != null ? { sha1 } : {}),
      };
      await launcherApi.installModpack(args);
      markInstalled(v.id);
    } catch (reason) {
      setError(failureText(reason));
    } finally {
      setInstallingId(null);
      setProgress(null);
    }
  };

  const install = (v: CatalogueVersion) => {
    switch (type) {
      case 'modpack':
        return installModpack(v);
      case 'shader':
        return installPack(v, 'shaderpacks');
      case 'resourcepack':
        return installPack(v, 'resourcepacks');
      case 'mod':
        return installMod(v);
    }
  };

  const renderVersion = (v: CatalogueVersion) => {
    const loaders = Array.isArray(v.loaders) ? v.loaders : [];
    const games = Array.isArray(v.game_versions) ? v.game_versions : [];
    const deps = type === 'mod' ? requiredDeps(v).length : 0;
    const busy = installingId === v.id;
    const done = installed.has(v.id);
    const typeClass = versionTypeClass(String(v.version_type));
    return (
      <div key={v.id} className={`mod-version-row ${typeClass}`.trim()}>
        <div className="mod-card-body">
          <div className="mod-version-name">{v.name}</div>
          <div className="small muted">
            {v.version_number} · {loaders.length > 0 ? loaders.join(', ') : '—'} · MC {games.slice(0, 3).join(', ')}
          </div>
          {deps > 0 && (
            <div className="small hint">
              + {deps} Abhängigkeit{deps === 1 ? '' : 'en'} werden mitinstalliert
            </div>
          )}
        </div>
        <span className={`tag ${typeClass}`.trim()}>{v.version_type}</span>
        <button type="button" className="btn primary small-btn" disabled={busy || done} onClick={() => void install(v)}>
          {busy ? 'Lädt...' : done ? '✓ Installiert' : 'Installieren'}
        </button>
      </div>
    );
  };

  return (
    <Overlay>
      <div className="modal-backdrop" onClick={onClose}>
        <div className="modal mod-detail" role="dialog" aria-label={hit.title} onClick={(e) => e.stopPropagation()}>
          <div className="mod-detail-head">
            <ProjectIcon hit={hit} big />
            <div className="mod-card-body">
              <h2>{hit.title}</h2>
              <div className="hint">by {hit.author}</div>
              {alreadyInstalled && (
                <span className="installed-badge detail">
                  ✓ Für {targetName ? `„${targetName}“` : 'dieses Modpack'} installiert
                </span>
              )}
              <div className="mod-card-meta">
                <span className="mod-card-stat">⬇ {formatCount(hit.downloads)}</span>
                <span className="mod-card-stat">★ {formatCount(hit.follows)}</span>
                <a className="mod-card-stat" href={projectPageUrl(type, hit.slug)} target="_blank" rel="noopener noreferrer">
                  auf {SITE_HOST}
                </a>
              </div>
            </div>
          </div>
          <p className="mod-desc-full">{hit.description}</p>
          {error && <div className="error-box">{error}</div>}
          {installingId !== null && progress && (
            <div className="progress-bar">
              <div className="progress-fill" style={{ width: progressWidth(progress) }} />
            </div>
          )}
          <div className="section-title">Versionen</div>
          {versions === null ? (
            <div className="hint">Lade Versionen...</div>
          ) : versions.length === 0 ? (
            <div className="hint">Keine kompatible Version gefunden.</div>
          ) : (
            <div className="version-list-mods">{versions.slice(0, VERSIONS_SHOWN).map(renderVersion)}</div>
          )}
          <div className="modal-actions">
            <button type="button" className="btn" onClick={onClose}>
              Schließen
            </button>
          </div>
        </div>
      </div>
    </Overlay>
  );
}
