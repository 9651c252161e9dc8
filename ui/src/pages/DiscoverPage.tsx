// The page "discover": search the catalogue, pick a target instance and install from it.
import { useCallback, useEffect, useRef, useState } from 'react';
import { launcherApi } from '../bridge';
import type { Instance } from '../bridge';
import ModCard from '../components/discover/ModCard';
import ModDetailDialog from '../components/discover/ModDetailDialog';
import TargetList from '../components/discover/TargetList';
import {
  PROJECT_KINDS,
  failureText,
  listCategories,
  searchProjects,
  type Category,
  type ProjectKind,
  type SearchHit,
} from '../lib/modrinth';

export interface DiscoverPageProps {
  /** instance to install into when the page opens */
  targetId: string | null;
}

const SEARCH_DELAY_MS = 250;
const LOADER_OPTIONS = [
  ['fabric', 'Fabric'],
  ['quilt', 'Quilt'],
  ['forge', 'Forge'],
  ['neoforge', 'NeoForge'],
] as const;

export default function DiscoverPage({ targetId: initialTargetId }: DiscoverPageProps) {
  const [kind, setKind] = useState<ProjectKind>('mod');
  const [text, setText] = useState('');
  const [loader, setLoader] = useState('fabric');
  const [gameVersion, setGameVersion] = useState('');
  const [chosen, setChosen] = useState<string[]>([]);

  const [categories, setCategories] = useState<Category[]>([]);
  // null until list_instances has answered
  const [instances, setInstances] = useState<Instance[] | null>(null);
  const [targetId, setTargetId] = useState<string | null>(null);

  const [hits, setHits] = useState<SearchHit[]>([]);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState<string | null>(null);
  const [openHit, setOpenHit] = useState<SearchHit | null>(null);
  const [enabledMods, setEnabledMods] = useState<ReadonlySet<string>>(new Set());

  const target = instances?.find((i) => i.id === targetId) ?? null;

  // the instance list and the categories, once per opening
  useEffect(() => {
    let alive = true;
    launcherApi.listInstances().then(
      (answer) => {
        if (!alive) return;
        const list = Array.isArray(answer) ? answer : [];
        setInstances(list);
        if (list.length === 0) return;
        // the list is shown only from here on, so no target has been chosen yet
        const first = list.find((i) => i.id === initialTargetId) ?? list[0];
        setTargetId(first.id);
        setGameVersion(first.version_id);
        setLoader(first.loader === 'vanilla' ? 'fabric' : first.loader);
      },
      // a failure reads as no instance
      () => {
        if (alive) setInstances([]);
      },
    );
    listCategories().then(
      (list) => {
        if (alive && Array.isArray(list)) setCategories(list);
      },
      () => undefined,
    );
    return () => {
      alive = false;
    };
  }, [initialTargetId]);

  // the target's switched-on mods, for the cards' badges
  const modsRequest = useRef(0);
  const refreshMods = useCallback(() => {
    const request = ++modsRequest.current;
    const keep = (ids: ReadonlySet<string>) => {
      if (request === modsRequest.current) setEnabledMods(ids);
    };
    if (!targetId) {
      keep(new Set());
      return;
    }
    launcherApi.listInstanceMods(targetId).then(
      (mods) => {
        const ids = new Set<string>();
        for (const m of Array.isArray(mods) ? mods : []) {
          if (m.enabled && m.project_id) ids.add(m.project_id);
        }
        keep(ids);
      },
      () => keep(new Set()),
    );
  }, [targetId]);
  useEffect(refreshMods, [refreshMods]);

  // a search 250 ms after the last change; the answer of an abandoned search is dropped
  const searchRequest = useRef(0);
  useEffect(() => {
    const request = ++searchRequest.current;
    setLoading(true);
    setError(null);
    const timer = window.setTimeout(() => {
      searchProjects(kind, text, {
        gameVersion: gameVersion !== '' ? gameVersion : null,
        loader: kind === 'mod' ? loader : null,
        categories: chosen,
      }).then(
        (answer) => {
          if (request !== searchRequest.current) return;
          setHits(Array.isArray(answer?.hits) ? answer.hits : []);
          setLoading(false);
        },
        (reason: unknown) => {
          if (request !== searchRequest.current) return;
          setError(failureText(reason));
          setLoading(false);
        },
      );
    }, SEARCH_DELAY_MS);
    return () => window.clearTimeout(timer);
  }, [kind, text, gameVersion, loader, chosen]);

  const chooseKind = (k: ProjectKind) => {
    setKind(k);
    setChosen([]);
  };

  const toggleCategory = (name: string) =>
    setChosen((prev) => (prev.includes(name) ? prev.filter((c) => c !== name) : [...prev, name]));

  const chooseTarget = useCallback((inst: Instance) => {
    setTargetId(inst.id);
    setGameVersion(inst.version_id);
    if (inst.loader !== 'vanilla') setLoader(inst.loader);
  }, []);

  const kindInfo = PROJECT_KINDS.find((k) => k.kind === kind) ?? PROJECT_KINDS[0];
  const chips = categories.filter((c) => c.project_type === kind && c.header === 'categories');
  const showAside = kind !== 'modpack';
  const isInstalled = (hit: SearchHit) => kind === 'mod' && enabledMods.has(hit.project_id);

  const main = (
    <div className="discover-main">
      <div className="mods-toolbar">
        <input
          className="search-input"
          type="search"
          autoFocus
          placeholder={`🔍  ${kindInfo.label} suchen...`}
          value={text}
          onChange={(e) => setText(e.target.value)}
        />
        <div className="mods-filters">
          {kind === 'mod' && (
            <select className="select mods-filter" value={loader} onChange={(e) => setLoader(e.target.value)}>
              {LOADER_OPTIONS.map(([value, label]) => (
                <option key={value} value={value}>
                  {label}
                </option>
              ))}
            </select>
          )}
          <input
            className="search-input small mods-filter"
            placeholder="MC Version"
            value={gameVersion}
            onChange={(e) => setGameVersion(e.target.value)}
          />
        </div>
      </div>
      {chips.length > 0 && (
        <div className="category-chips">
          {chips.map((c) => (
            <button
              type="button"
              key={c.name}
              className={chosen.includes(c.name) ? 'chip active' : 'chip'}
              onClick={() => toggleCategory(c.name)}
            >
              {c.name}
            </button>
          ))}
        </div>
      )}
      {kind === 'mod' && target?.loader === 'vanilla' && (
        <div className="warning-box">
          ⚠ Dein Modpack "{target.name}" ist Vanilla — stell den Loader auf Fabric um damit Mods geladen werden.
        </div>
      )}
      {error && <div className="error-box">{error}</div>}
      {hits.length === 0 ? (
        <div className="empty">{loading ? 'Suche...' : 'Nichts gefunden.'}</div>
      ) : (
        <div className="mods-grid">
          {hits.map((hit) => (
            <ModCard key={hit.project_id} hit={hit} installed={isInstalled(hit)} onClick={() => setOpenHit(hit)} />
          ))}
        </div>
      )}
    </div>
  );

  return (
    <div className="page" data-page="discover">
      <div className="page-header">
        <div>
          <h1>Entdecken</h1>
          <p className="hint">Mods &amp; Modpacks finden</p>
        </div>
      </div>
      <div className="discover-tabs">
        {PROJECT_KINDS.map((k) => (
          <button
            type="button"
            key={k.kind}
            className={k.kind === kind ? 'discover-tab active' : 'discover-tab'}
            onClick={() => chooseKind(k.kind)}
          >
            <span className="discover-tab-emoji">{k.emoji}</span>
            {k.label}
          </button>
        ))}
      </div>
      {showAside ? (
        <div className="discover-layout">
          {main}
          <TargetList instances={instances} targetId={targetId} onChoose={chooseTarget} />
        </div>
      ) : (
        main
      )}
      {openHit && (
        <ModDetailDialog
          key={openHit.project_id}
          type={kind}
          hit={openHit}
          targetId={target?.id ?? null}
          targetName={target?.name ?? null}
          alreadyInstalled={isInstalled(openHit)}
          loader={loader}
          gameVersion={gameVersion}
          onInstalled={refreshMods}
          onClose={() => setOpenHit(null)}
        />
      )}
    </div>
  );
}
