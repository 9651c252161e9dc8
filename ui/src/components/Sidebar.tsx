// The sidebar: brand, navigation, website link, server box, search hint and account tag.
import { useEffect, useRef, useState, type CSSProperties, type ReactNode } from 'react';
import { openInBrowser } from '../bridge';
import type { AccountsView } from '../bridge';
import { communityServerAddress, communityWebsiteUrl, launcherVersion } from '../lib/config';
import { avatarUrl } from '../lib/images';
import type { PageId } from '../lib/pages';
import { countBrandClick, type BrandClicks } from '../lib/shortcuts';
import { NAV_ICONS } from './NavIcons';
import { activeAccount } from '../lib/accounts';

export const NAV_ENTRIES: ReadonlyArray<{ label: string; page: PageId; accent: string }> = [
  { label: 'Home', page: 'home', accent: '#ff5d8f' },
  { label: 'Modpacks', page: 'library', accent: '#ef4360' },
  { label: 'Entdecken', page: 'discover', accent: '#f5a93b' },
  { label: 'Server', page: 'server', accent: '#2fd17b' },
  { label: 'Accounts', page: 'accounts', accent: '#06b6d4' },
  { label: 'Team', page: 'team', accent: '#a78bfa' },
  { label: 'Skin', page: 'skin', accent: '#ff8a4c' },
  { label: 'Statistik', page: 'stats', accent: '#fbbf24' },
  { label: 'Tuning', page: 'tuning', accent: '#ec4899' },
  { label: 'Einstellungen', page: 'settings', accent: '#2fd17b' },
];

/** Name of the window event that opens the mini-game. */
export const EGG_EVENT = 'morva:egg';

export interface NavButtonProps {
  label: string;
  icon: ReactNode;
  accent: string;
  active: boolean;
  onClick: () => void;
}

export function NavButton({ label, icon, accent, active, onClick }: NavButtonProps) {
  return (
    <button
      type="button"
      className={active ? 'nav-btn active' : 'nav-btn'}
      style={{ '--nav-accent': accent } as CSSProperties}
      aria-current={active ? 'page' : undefined}
      onClick={onClick}
    >
      <span className="nav-icon">{icon}</span>
      <span className="nav-label">{label}</span>
    </button>
  );
}

function hostOf(url: string): string {
  try {
    return new URL(url).hostname;
  } catch {
    return url;
  }
}

function ServerBox() {
  const [copied, setCopied] = useState(false);
  const timer = useRef<number | undefined>(undefined);
  useEffect(() => () => window.clearTimeout(timer.current), []);

  const copy = async () => {
    try {
      await navigator.clipboard.writeText(communityServerAddress);
    } catch {
      return;
    }
    setCopied(true);
    window.clearTimeout(timer.current);
    timer.current = window.setTimeout(() => setCopied(false), 1200);
  };

  return (
    <button type="button" className="server-box" title="IP kopieren" onClick={() => void copy()}>
      <span className="server-box-pulse">
        <span className="server-dot" />
      </span>
      <span className="server-box-text">
        <span className="server-box-label">Server</span>
        <span className="server-box-ip">{communityServerAddress}</span>
      </span>
      <span className="server-box-action">{copied ? '✓' : '⧉'}</span>
    </button>
  );
}

export interface SidebarProps {
  page: PageId;
  onNavigate: (page: PageId) => void;
  accounts: AccountsView;
}

export default function Sidebar({ page, onNavigate, accounts }: SidebarProps) {
  const clicks = useRef<BrandClicks>({ count: 0, last: 0 });
  const account = activeAccount(accounts);

  const onBrandClick = () => {
    const { state, egg } = countBrandClick(clicks.current, Date.now());
    clicks.current = state;
    if (egg) window.dispatchEvent(new Event(EGG_EVENT));
  };

  return (
    <aside className="sidebar">
      <div className="brand" onClick={onBrandClick}>
        <img className="brand-logo" src="/logo.svg" alt="morva" width={40} height={40} />
        <div className="brand-text">
          <span className="brand-name">morva</span>
          <span className="wm-sub">launcher · v{launcherVersion}</span>
        </div>
      </div>

      <nav>
        {NAV_ENTRIES.map((entry) => (
          <NavButton
            key={entry.page}
            label={entry.label}
            icon={NAV_ICONS[entry.page]}
            accent={entry.accent}
            active={entry.page === page}
            onClick={() => onNavigate(entry.page)}
          />
        ))}
      </nav>

      <a
        className="server-site-link"
        href={communityWebsiteUrl}
        title={communityWebsiteUrl}
        onClick={(e) => {
          e.preventDefault();
          openInBrowser(communityWebsiteUrl).catch(() => undefined);
        }}
      >
        <span className="globe">🌐</span>
        <span>{hostOf(communityWebsiteUrl)}</span>
        <span className="ext">↗</span>
      </a>

      <ServerBox />

      <div className="palette-tip">
        🔍 Suche: <kbd>Strg</kbd>+<kbd>K</kbd>
      </div>

      <div className="account-tag">
        {account ? (
          <>
            <img src={avatarUrl(account.uuid, 40)} alt="" width={36} height={36} />
            <div>
              <div className="username">{account.username}</div>
              <div className="hint small">Microsoft</div>
            </div>
          </>
        ) : (
          <div className="hint small">Nicht eingeloggt</div>
        )}
      </div>
    </aside>
  );
}
