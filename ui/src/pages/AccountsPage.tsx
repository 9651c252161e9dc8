// The page "accounts": sign-in through the launcher's sign-in window, the accounts, switching and removing.
import { useEffect, useState } from 'react';
import { errorText, launcherApi, listenEvent } from '../bridge';
import type { AccountsView } from '../bridge';
import { headUrl } from '../lib/skinSites';

export interface AccountsPageProps {
  accounts: AccountsView;
  /** reloads the shell's accounts view */
  onReload: () => void;
}

export type SignInState = { kind: 'idle' } | { kind: 'opening' } | { kind: 'error'; message: string };

export function removeQuestion(username: string): string {
  return `Account "${username}" entfernen?`;
}

function MicrosoftLogo() {
  return (
    <svg width="16" height="16" viewBox="0 0 21 21" aria-hidden="true">
      <rect x="1" y="1" width="9" height="9" fill="#f25022" />
      <rect x="11" y="1" width="9" height="9" fill="#7fba00" />
      <rect x="1" y="11" width="9" height="9" fill="#00a4ef" />
      <rect x="11" y="11" width="9" height="9" fill="#ffb900" />
    </svg>
  );
}

export default function AccountsPage({ accounts, onReload }: AccountsPageProps) {
  const [signIn, setSignIn] = useState<SignInState>({ kind: 'idle' });

  useEffect(() => {
    const success = listenEvent('auth:success', () => {
      setSignIn({ kind: 'idle' });
      onReload();
    });
    const failure = listenEvent('auth:error', (e) => {
      setSignIn({ kind: 'error', message: typeof e.payload === 'string' ? e.payload : errorText(e.payload) });
    });
    return () => {
      success.unsubscribe();
      failure.unsubscribe();
    };
  }, [onReload]);

  const startSignIn = () => {
    setSignIn({ kind: 'opening' });
    launcherApi.authOpenWindow().then(
      () => undefined, // the window is open; one of the two events ends the wait
      (reason) => setSignIn({ kind: 'error', message: errorText(reason) }),
    );
  };

  const activate = (uuid: string) => {
    launcherApi.setActiveAccount(uuid).then(onReload, () => undefined);
  };

  const remove = (uuid: string, username: string) => {
    if (!window.confirm(removeQuestion(username))) return;
    launcherApi.removeAccount(uuid).then(onReload, () => undefined);
  };

  const opening = signIn.kind === 'opening';

  return (
    <div className="page accounts-page" data-page="accounts">
      <div className="page-header">
        <div>
          <h1>Accounts</h1>
          <p className="hint">Mit deinem Microsoft / Mojang-Account anmelden</p>
        </div>
        <button type="button" className="btn primary big" disabled={opening} onClick={startSignIn}>
          {opening ? (
            <>
              <span className="spinner" /> Login-Fenster offen...
            </>
          ) : (
            <>
              <MicrosoftLogo /> Mit Microsoft anmelden
            </>
          )}
        </button>
      </div>

      {signIn.kind === 'error' && (
        <div className="error-box">
          <strong>Login fehlgeschlagen</strong>
          <p>{signIn.message}</p>
          <button type="button" className="btn" onClick={() => setSignIn({ kind: 'idle' })}>
            OK
          </button>
        </div>
      )}

      <div className="account-list">
        {accounts.accounts.length === 0 ? (
          <div className="empty">
            <div className="empty-icon">👤</div>
            <p>Noch kein Account verbunden.</p>
            <button type="button" className="btn primary" onClick={startSignIn}>
              Jetzt anmelden
            </button>
          </div>
        ) : (
          accounts.accounts.map((a) => {
            const active = a.uuid === accounts.active_uuid;
            return (
              <div key={a.uuid} className={active ? 'account-card active' : 'account-card'}>
                <img src={headUrl(a.uuid)} alt="" width={56} height={56} />
                <div className="account-info">
                  <div className="username">{a.username}</div>
                  <div className="hint mono">{a.uuid}</div>
                </div>
                <div className="account-actions">
                  {active ? (
                    <span className="tag active">aktiv</span>
                  ) : (
                    <button type="button" className="btn" onClick={() => activate(a.uuid)}>
                      Aktivieren
                    </button>
                  )}
                  <button type="button" className="btn ghost danger" onClick={() => remove(a.uuid, a.username)}>
                    Entfernen
                  </button>
                </div>
              </div>
            );
          })
        )}
      </div>
    </div>
  );
}
