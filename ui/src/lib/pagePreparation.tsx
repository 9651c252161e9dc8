// A page's first drawing, prepared after the start. The page's markup with sample records is laid out once in a
// hidden box and taken away again: the web engine's style, text and layout caches and the page's own drawing code
// are warm before the user opens it, so the first visit costs what a later one does.
// It is markup only: the views are rendered to a string and nothing of them is mounted, so no effect runs, no
// command is sent, no outside service is asked, no event is heard and no dialog opens. Addresses are taken out of
// the markup before it meets the document, so not even an image is fetched.
import type { ReactElement } from 'react';
import { renderToStaticMarkup } from 'react-dom/server';
import type { Instance } from '../bridge';
import ModCard from '../components/discover/ModCard';
import TargetList from '../components/discover/TargetList';
import { InstalledRow } from '../components/library/InstalledRow';
import InstanceDetail from '../components/library/InstanceDetail';
import InstanceList from '../components/library/InstanceList';
import { IDLE } from '../components/library/status';
import DiscoverPage from '../pages/DiscoverPage';
import TuningPage from '../pages/TuningPage';
import type { PageId } from './pages';

const none = () => undefined;
const no = () => false;

const LOADERS = ['fabric', 'vanilla', 'forge', 'quilt', 'neoforge'] as const;
const SAMPLE_INSTANCES: Instance[] = Array.from({ length: 12 }, (_, n) => ({
  id: `sample-${n}`,
  name: `Modpack ${n + 1}`,
  version_id: `1.21.${n % 5}`,
  loader: LOADERS[n % LOADERS.length],
  min_ram_mb: 2048,
  max_ram_mb: 4096,
  created_at: '2026-01-01T00:00:00Z',
  last_played: n % 3 === 0 ? null : '2026-01-02T00:00:00Z',
  modpack: null,
  pvp_boost_enabled: false,
  pvp_settings_enabled: false,
}));
const SAMPLE_HITS = Array.from({ length: 12 }, (_, n) => ({
  project_id: `sample-${n}`,
  slug: `sample-${n}`,
  title: `Mod ${n + 1}`,
  description: 'Eine Beschreibung der Mod, die über zwei Zeilen gehen kann, wie die meisten im Katalog.',
  icon_url: null,
  downloads: 1_234_567 - n * 1000,
  follows: 4321 - n,
  author: 'jemand',
}));

// the views of the pages whose first drawing is prepared, each in the page's own frame
const VIEWS: Partial<Record<PageId, () => ReactElement>> = {
  library: () => (
    <div className="page" data-page="library">
      <div className="page-header">
        <div>
          <h1>Modpacks</h1>
          <div className="hint">12 Modpacks</div>
        </div>
        <button type="button" className="btn primary">
          + Neues Modpack
        </button>
      </div>
      <div className="library-body">
        <InstanceList
          total={SAMPLE_INSTANCES.length}
          shown={SAMPLE_INSTANCES}
          selectedId={SAMPLE_INSTANCES[0].id}
          statuses={{}}
          isFavorite={no}
          prefsTick={0}
          filter=""
          onFilter={none}
          onSelect={none}
          onCreate={none}
        />
        <div className="instance-detail" data-instance={SAMPLE_INSTANCES[0].id}>
          <InstanceDetail
            instance={SAMPLE_INSTANCES[0]}
            status={IDLE}
            tab="mods"
            onTab={none}
            emojiOpen={false}
            onEmojiOpen={none}
            onEmoji={none}
            onFavorite={none}
            onLaunch={none}
            onStop={none}
            onAskDelete={none}
            fpsRunning={false}
            onFps={none}
            pvpBusy={false}
            onPvp={none}
            onReload={none}
            onOpenDiscover={none}
            advancedOpen={false}
            onAdvanced={none}
            duplicating={false}
            onDuplicate={none}
            onOpenFolder={none}
          />
          <div className="installed-mods">
            {SAMPLE_HITS.slice(0, 6).map((hit, n) => (
              <InstalledRow
                key={hit.project_id}
                enabled={n !== 2}
                icon="⌬"
                name={hit.title}
                detail="1.0.0"
                busy={false}
                onToggle={none}
                onRemove={none}
              />
            ))}
          </div>
        </div>
      </div>
    </div>
  ),
  discover: () => (
    <>
      <DiscoverPage targetId={null} />
      <div className="page" data-page="discover">
        <div className="discover-layout">
          <div className="discover-main">
            <div className="mods-grid">
              {SAMPLE_HITS.map((hit, n) => (
                <ModCard key={hit.project_id} hit={hit} installed={n === 1} onClick={none} />
              ))}
            </div>
          </div>
          <TargetList instances={SAMPLE_INSTANCES} targetId={SAMPLE_INSTANCES[0].id} onChoose={none} />
        </div>
      </div>
    </>
  ),
  tuning: () => (
    <TuningPage
      initial={{
        settings: { default_min_ram_mb: 2048, default_max_ram_mb: 4096, java_path: null, gc: 'g1', aikar_flags: true, fast_start: false },
        instances: SAMPLE_INSTANCES,
      }}
    />
  ),
};

/** The pages whose first drawing can be prepared. */
export const PREPARED_PAGES = Object.keys(VIEWS) as PageId[];

/** The page's markup with sample records, with every address taken out; '' for a page without a view. */
export function preparedMarkup(id: PageId): string {
  const view = VIEWS[id];
  if (!view) return '';
  const template = document.createElement('template');
  template.innerHTML = renderToStaticMarkup(view());
  for (const el of template.content.querySelectorAll('[src], [srcset], [href], [autofocus], [style*="url("]')) {
    el.removeAttribute('autofocus');
    el.removeAttribute('src');
    el.removeAttribute('srcset');
    el.removeAttribute('href');
    if (el.getAttribute('style')?.includes('url(')) el.removeAttribute('style');
  }
  return template.innerHTML;
}

/** Lays the page's markup out once in a hidden, inert box beside the content area and removes it again. */
export function preparePage(id: PageId): void {
  const markup = preparedMarkup(id);
  if (markup === '') return;
  const box = document.createElement('div');
  box.className = 'page-prepared';
  box.setAttribute('aria-hidden', 'true');
  box.inert = true;
  // the markup comes from a template: nothing in it is fetched or run on its way in
  const template = document.createElement('template');
  template.innerHTML = markup;
  box.append(template.content);
  document.body.append(box);
  // reading a size inside the page lays it out: its styles are matched, its text is shaped
  (box.querySelector('.page:last-child *:last-child') ?? box).getBoundingClientRect();
  box.remove();
}
