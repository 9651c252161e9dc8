// Root of the page: sidebar, the current page, the overlays and the keyboard rules.
import { useCallback, useEffect, useRef, useState } from 'react';
import { isDemoMode, launcherApi, listenEvent } from './bridge';
import type { AccountsView } from './bridge';
import CommandPalette from './components/CommandPalette';
import CreeperGame from './components/CreeperGame';
import PlayerCard from './components/PlayerCard';
import Sidebar, { EGG_EVENT } from './components/Sidebar';
import UpdatePill from './components/UpdatePill';
import { NO_ACCOUNTS } from './lib/accounts';
import { FONTS_PER_STEP, PAGE_FONTS, warmFonts } from './lib/fontWarmup';
import { afterStart, pageCode } from './lib/pageCode';
import { pageChosen } from './lib/pageData';
import { PAGE_IDS, type PageId } from './lib/pages';
import { endPlaySession } from './lib/playstats';
import { shortcutFor } from './lib/shortcuts';
import HomePage from './pages/HomePage';

// The start page comes with the first load; every other page is a chunk of its own.
const AccountsPage = pageCode(() => import('./pages/AccountsPage'), 'accounts');
const DiscoverPage = pageCode(() => import('./pages/DiscoverPage'), 'discover');
const LibraryPage = pageCode(() => import('./pages/LibraryPage'), 'library');
const ServerPage = pageCode(() => import('./pages/ServerPage'), 'server');
const SettingsPage = pageCode(() => import('./pages/SettingsPage'), 'settings');
const SkinPage = pageCode(() => import('./pages/SkinPage'), 'skin');
const StatsPage = pageCode(() => import('./pages/StatsPage'), 'stats');
const TeamPage = pageCode(() => import('./pages/TeamPage'), 'team');
const TuningPage = pageCode(() => import('./pages/TuningPage'), 'tuning');
const PAGE_CODE: Partial<Record<PageId, { preload(): Promise<void> }>> = {
  accounts: AccountsPage,
  discover: DiscoverPage,
  library: LibraryPage,
  server: ServerPage,
  settings: SettingsPage,
  skin: SkinPage,
  stats: StatsPage,
  team: TeamPage,
  tuning: TuningPage,
};

export const DEMO_BADGE_TEXT = '🧪 Demo-Modus (Browser)';

function updateAnimPause() {
  document.body.classList.toggle('anim-paused', document.hidden || !document.hasFocus());
}

export default function App() {
  const [page, setPage] = useState<PageId>('home');
  // the page being shown or about to be; every switch goes through `navigate`
  const current = useRef<PageId>('home');
  const content = useRef<HTMLElement>(null);
  const navigate = useCallback((next: PageId) => {
    if (next !== current.current) {
      current.current = next;
      // the next page starts at its top, also when its code is there and it replaces this one in one go; the
      // scroll position is reset while this page's layout is still clean
      if (content.current) content.current.scrollTop = 0;
      pageChosen(next);
    }
    // the code is on its way while this choice is drawn; a page whose code failed is asked for again
    PAGE_CODE[next]?.preload().catch(() => undefined);
    setPage(next);
  }, []);
  const [accounts, setAccounts] = useState<AccountsView>(NO_ACCOUNTS);
  const [libraryInstance, setLibraryInstance] = useState<string | null>(null);
  const [discoverTarget, setDiscoverTarget] = useState<string | null>(null);
  const [paletteOpen, setPaletteOpen] = useState(false);
  const [gameOpen, setGameOpen] = useState(false);

  const loadAccounts = useCallback(() => {
    launcherApi.listAccounts().then(
      (view) => {
        if (view && Array.isArray(view.accounts)) setAccounts(view);
      },
      () => undefined,
    );
  }, []);

  const openLibrary = useCallback((instanceId?: string) => {
    setLibraryInstance(instanceId ?? null);
    navigate('library');
  }, [navigate]);

  const openDiscover = useCallback((targetId?: string) => {
    setDiscoverTarget(targetId ?? null);
    navigate('discover');
  }, [navigate]);

  const closePalette = useCallback(() => setPaletteOpen(false), []);

  useEffect(() => {
    loadAccounts();
    const auth = listenEvent('auth:success', () => loadAccounts());
    const exit = listenEvent('game:exit', (e) => {
      const id = e.payload?.instance_id;
      if (typeof id === 'string') endPlaySession(id);
    });
    const onEgg = () => setGameOpen(true);
    window.addEventListener(EGG_EVENT, onEgg);
    return () => {
      auth.unsubscribe();
      exit.unsubscribe();
      window.removeEventListener(EGG_EVENT, onEgg);
    };
  }, [loadAccounts]);

  useEffect(() => {
    // number keys that switched a page and are still down: their repeats are swallowed until released
    const held = new Set<string>();
    const id = (e: KeyboardEvent) => e.code || e.key;
    const onKey = (e: KeyboardEvent) => {
      if (held.has(id(e))) {
        e.preventDefault();
        return;
      }
      const action = shortcutFor(e);
      if (!action) return;
      // the key is the switch: its character must not land in a field the next page focuses
      e.preventDefault();
      if (action.kind === 'palette') setPaletteOpen((open) => !open);
      else if (!e.repeat) {
        held.add(id(e));
        navigate(action.page);
      }
    };
    const onKeyUp = (e: KeyboardEvent) => held.delete(id(e));
    // a key released while the window had no focus sends no keyup here
    const onBlur = () => held.clear();
    window.addEventListener('keydown', onKey);
    window.addEventListener('keyup', onKeyUp);
    window.addEventListener('blur', onBlur);
    return () => {
      window.removeEventListener('keydown', onKey);
      window.removeEventListener('keyup', onKeyUp);
      window.removeEventListener('blur', onBlur);
    };
  }, [navigate]);

  // once the start is over: the other pages' code, then the fonts they draw text in
  useEffect(() => {
    const fonts = Array.from({ length: Math.ceil(PAGE_FONTS.length / FONTS_PER_STEP) }, (_, i) =>
      PAGE_FONTS.slice(i * FONTS_PER_STEP, (i + 1) * FONTS_PER_STEP),
    );
    return afterStart([
      ...PAGE_IDS.flatMap((id) => PAGE_CODE[id] ?? []).map((code) => () => code.preload()),
      ...fonts.map((some) => () => warmFonts(some)),
    ]);
  }, []);

  useEffect(() => {
    updateAnimPause();
    window.addEventListener('focus', updateAnimPause);
    window.addEventListener('blur', updateAnimPause);
    document.addEventListener('visibilitychange', updateAnimPause);
    return () => {
      window.removeEventListener('focus', updateAnimPause);
      window.removeEventListener('blur', updateAnimPause);
      document.removeEventListener('visibilitychange', updateAnimPause);
    };
  }, []);

  const pageView = (id: PageId) => {
    switch (id) {
      case 'home':
        return (
          <HomePage
            accounts={accounts}
            onOpenLibrary={openLibrary}
            onOpenDiscover={() => openDiscover()}
            onOpenServer={() => navigate('server')}
          />
        );
      case 'library':
        return (
          <LibraryPage
            accounts={accounts}
            initialInstanceId={libraryInstance}
            onNeedAccount={() => navigate('accounts')}
            onOpenDiscover={openDiscover}
          />
        );
      case 'discover':
        return <DiscoverPage targetId={discoverTarget} />;
      case 'server':
        return <ServerPage />;
      case 'accounts':
        return <AccountsPage accounts={accounts} onReload={loadAccounts} />;
      case 'team':
        return <TeamPage />;
      case 'skin':
        return <SkinPage accounts={accounts} />;
      case 'stats':
        return <StatsPage />;
      case 'tuning':
        return <TuningPage />;
      case 'settings':
        return <SettingsPage />;
    }
  };

  return (
    <div className="app">
      <Sidebar page={page} onNavigate={navigate} accounts={accounts} />
      <main className="content" ref={content}>
        {/* switching drops the previous page at once, even while the next one's code loads */}
        {pageView(page)}
      </main>
      <PlayerCard accounts={accounts} />
      <UpdatePill />
      <CommandPalette
        open={paletteOpen}
        onClose={closePalette}
        onNavigate={navigate}
        onOpenInstance={openLibrary}
      />
      {gameOpen && <CreeperGame onClose={() => setGameOpen(false)} />}
      {isDemoMode && <div className="demo-badge">{DEMO_BADGE_TEXT}</div>}
    </div>
  );
}
