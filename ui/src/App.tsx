// Root of the page: sidebar, the current page, the overlays and the keyboard rules.
import { lazy, Suspense, useCallback, useEffect, useRef, useState } from 'react';
import { isDemoMode, launcherApi, listenEvent } from './bridge';
import type { AccountsView } from './bridge';
import CommandPalette from './components/CommandPalette';
import CreeperGame from './components/CreeperGame';
import PlayerCard from './components/PlayerCard';
import Sidebar, { EGG_EVENT } from './components/Sidebar';
import UpdatePill from './components/UpdatePill';
import { NO_ACCOUNTS } from './lib/accounts';
import { pageChosen } from './lib/pageData';
import type { PageId } from './lib/pages';
import { endPlaySession } from './lib/playstats';
import { shortcutFor } from './lib/shortcuts';
import HomePage from './pages/HomePage';

// The start page comes with the first load; every other page is a chunk of its own.
const AccountsPage = lazy(() => import('./pages/AccountsPage'));
const DiscoverPage = lazy(() => import('./pages/DiscoverPage'));
const LibraryPage = lazy(() => import('./pages/LibraryPage'));
const ServerPage = lazy(() => import('./pages/ServerPage'));
const SettingsPage = lazy(() => import('./pages/SettingsPage'));
const SkinPage = lazy(() => import('./pages/SkinPage'));
const StatsPage = lazy(() => import('./pages/StatsPage'));
const TeamPage = lazy(() => import('./pages/TeamPage'));
const TuningPage = lazy(() => import('./pages/TuningPage'));

export const DEMO_BADGE_TEXT = '🧪 Demo-Modus (Browser)';

function updateAnimPause() {
  document.body.classList.toggle('anim-paused', document.hidden || !document.hasFocus());
}

export default function App() {
  const [page, setPage] = useState<PageId>('home');
  // the page being shown or about to be; every switch goes through `navigate`
  const current = useRef<PageId>('home');
  const navigate = useCallback((next: PageId) => {
    if (next !== current.current) {
      current.current = next;
      pageChosen(next);
    }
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
    const onKey = (e: KeyboardEvent) => {
      const action = shortcutFor(e);
      if (!action) return;
      if (action.kind === 'palette') {
        e.preventDefault();
        setPaletteOpen((open) => !open);
      } else {
        navigate(action.page);
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [navigate]);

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

  const renderPage = () => {
    switch (page) {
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
      <main className="content">
        {/* one boundary per page: switching drops the previous page at once, even while the next one's code loads */}
        <Suspense key={page} fallback={null}>
          {renderPage()}
        </Suspense>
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
