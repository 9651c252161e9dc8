// The page "skin": the active account's skin in 3-D (or flat), upload of a new PNG, reset.
import {
  Component,
  lazy,
  Suspense,
  useCallback,
  useEffect,
  useRef,
  useState,
  type ChangeEvent,
  type DragEvent,
  type ReactNode,
} from 'react';
import { errorText, launcherApi } from '../bridge';
import type { AccountsView, SkinInfo, SkinVariant } from '../bridge';
import { activeAccount } from '../lib/accounts';
import { bodyUrl } from '../lib/images';
import { carriesFiles, readSkinFile, type PendingSkin } from '../lib/skinFile';
import { SKIN_SITES, siteLabel, skinTextureUrl } from '../lib/skinSites';

// three.js arrives with this chunk, only when a 3-D view is shown.
const loadSkin3DView = () => import('../components/Skin3DView');
let Skin3DView = lazy(loadSkin3DView);

export const VIEW_FAILED_TEXT = 'Die 3-D-Ansicht konnte nicht geladen werden.';

/** Where the 3-D view would be: a message when its code could not be fetched (the rest of the page stays). */
class ViewFailed extends Component<{ children: ReactNode }, { failed: boolean }> {
  state = { failed: false };

  static getDerivedStateFromError() {
    return { failed: true };
  }

  componentDidCatch() {
    // a lazy component keeps its failure: the next visit of the page asks for the code anew
    Skin3DView = lazy(loadSkin3DView);
  }

  render() {
    if (!this.state.failed) return this.props.children;
    return (
      <div className="skin3d-wrap">
        <div className="error-box" role="alert">
          {VIEW_FAILED_TEXT}
        </div>
      </div>
    );
  }
}

export interface SkinPageProps {
  accounts: AccountsView;
}

export const UPLOADED_TEXT = 'Skin hochgeladen! Bis Mojang ihn überall ausspielt kann es 1-2 Min dauern.';
export const RESET_TEXT = 'Skin auf Default zurückgesetzt.';
export const RESET_QUESTION = 'Skin wirklich auf Default (Steve) zurücksetzen?';
const TICK_MS = 60;

function detectWebGl(): boolean {
  try {
    const canvas = document.createElement('canvas');
    const gl = canvas.getContext('webgl2') ?? canvas.getContext('webgl');
    if (!gl) return false;
    gl.getExtension('WEBGL_lose_context')?.loseContext();
    return true;
  } catch {
    return false;
  }
}

/** Tested once per start of the page's script. */
export const webGlAvailable = typeof document !== 'undefined' && detectWebGl();

const windowActive = () => !document.hidden && document.hasFocus();

export default function SkinPage({ accounts }: SkinPageProps) {
  const account = activeAccount(accounts);
  const uuid = account?.uuid ?? null;

  const [current, setCurrent] = useState<SkinInfo | null>(null);
  const [pending, setPending] = useState<PendingSkin | null>(null);
  const [arms, setArms] = useState<SkinVariant>('classic');
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [success, setSuccess] = useState<string | null>(null);
  const [tick, setTick] = useState(0);
  const fileInput = useRef<HTMLInputElement>(null);
  // the account the page shows now; answers for any other one are dropped
  const shownUuid = useRef<string | null>(uuid);
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);
  const stillFor = useCallback((id: string) => mounted.current && shownUuid.current === id, []);

  useEffect(() => {
    shownUuid.current = uuid;
    setCurrent(null);
    setPending(null);
    setError(null);
    setSuccess(null);
    if (uuid === null) return;
    launcherApi.skinCurrent(uuid).then(
      (skin) => {
        if (!stillFor(uuid)) return;
        setCurrent(skin ?? null);
        if (skin) setArms(skin.variant === 'slim' ? 'slim' : 'classic');
      },
      () => undefined,
    );
  }, [uuid, stillFor]);

  useEffect(() => {
    const timer = window.setInterval(() => {
      if (windowActive()) setTick((t) => t + 1);
    }, TICK_MS);
    return () => window.clearInterval(timer);
  }, []);

  // A file dropped beside the drop zone must not make the web view open it.
  useEffect(() => {
    const stop = (e: globalThis.DragEvent) => {
      if (carriesFiles(e)) e.preventDefault();
    };
    window.addEventListener('dragover', stop);
    window.addEventListener('drop', stop);
    return () => {
      window.removeEventListener('dragover', stop);
      window.removeEventListener('drop', stop);
    };
  }, []);

  const takeFile = useCallback(async (file: File | undefined) => {
    if (!file) return;
    const result = await readSkinFile(file);
    if (!mounted.current) return;
    if (!result.ok) {
      setError(result.error);
      return;
    }
    setError(null);
    setSuccess(null);
    setPending(result.skin);
  }, []);

  const onPick = (e: ChangeEvent<HTMLInputElement>) => {
    const file = e.target.files?.[0];
    e.target.value = ''; // the same file can be chosen again
    void takeFile(file);
  };

  const onDragOver = (e: DragEvent<HTMLDivElement>) => {
    e.preventDefault();
    e.dataTransfer.dropEffect = 'copy';
  };

  const onDrop = (e: DragEvent<HTMLDivElement>) => {
    e.preventDefault();
    e.stopPropagation();
    void takeFile(e.dataTransfer.files?.[0]);
  };

  const openPicker = () => fileInput.current?.click();

  const reloadCurrent = async (id: string) => {
    const skin = await launcherApi.skinCurrent(id);
    if (stillFor(id)) setCurrent(skin ?? null);
  };

  const upload = async () => {
    if (uuid === null || pending === null || busy) return;
    const id = uuid;
    setBusy(true);
    setError(null);
    setSuccess(null);
    try {
      await launcherApi.skinUpload(id, arms, pending.b64);
      if (stillFor(id)) {
        setSuccess(UPLOADED_TEXT);
        setPending(null);
      }
      await reloadCurrent(id);
    } catch (reason) {
      if (stillFor(id)) setError(errorText(reason));
    } finally {
      if (mounted.current) setBusy(false);
    }
  };

  const reset = async () => {
    if (uuid === null || busy) return;
    if (!window.confirm(RESET_QUESTION)) return;
    const id = uuid;
    setBusy(true);
    setError(null);
    setSuccess(null);
    try {
      await launcherApi.skinReset(id);
      if (stillFor(id)) setSuccess(RESET_TEXT);
      await reloadCurrent(id);
    } catch (reason) {
      if (stillFor(id)) setError(errorText(reason));
    } finally {
      if (mounted.current) setBusy(false);
    }
  };

  if (!account) {
    return (
      <div className="page" data-page="skin">
        <div className="page-header">
          <h1>Skin</h1>
        </div>
        <div className="empty-state">Du musst eingeloggt sein um deinen Skin zu ändern.</div>
      </div>
    );
  }

  const shownVariant = current?.variant === 'slim' ? 'slim' : 'classic';
  const viewUrl = pending ? pending.dataUrl : skinTextureUrl(account.uuid);
  const viewVariant = pending ? arms : (current?.variant ?? 'classic');

  return (
    <div className="page skin-page" data-page="skin">
      <div className="page-header">
        <div>
          <h1>Skin</h1>
          <p className="hint">Lade einen Skin direkt zu Mojang hoch. Funktioniert für alle Microsoft-Accounts.</p>
        </div>
      </div>

      <div className="skin-grid">
        <div className="skin-card">
          <h2>{pending ? 'Vorschau (neuer Skin)' : 'Aktuell'}</h2>
          {webGlAvailable ? (
            <ViewFailed>
              <div className="skin3d-wrap">
                <Suspense fallback={null}>
                  <Skin3DView skinUrl={viewUrl} variant={viewVariant} />
                </Suspense>
              </div>
              <p className="hint small skin3d-hint">🖱️ Ziehen zum Drehen · Scrollen zum Zoomen</p>
            </ViewFailed>
          ) : (
            <div
              className="skin-preview-wrap"
              style={{ transform: `translateY(${Math.sin(tick / 18) * 3}px)` }}
            >
              <img key={current?.url ?? ''} className="skin-body" src={bodyUrl(account.uuid)} alt="Aktueller Skin" />
            </div>
          )}
          <div className="skin-meta">
            <span>{account.username}</span>
            <span className={`variant-pill ${shownVariant}`}>
              {shownVariant === 'slim' ? 'Slim (Alex)' : 'Classic (Steve)'}
            </span>
          </div>
          <button type="button" className="btn ghost" disabled={busy} onClick={() => void reset()}>
            Auf Default zurücksetzen
          </button>
        </div>

        <div className="skin-card">
          <h2>Neuer Skin</h2>
          <div
            className={pending ? 'skin-drop has-file' : 'skin-drop'}
            role="button"
            tabIndex={0}
            onClick={openPicker}
            onKeyDown={(e) => {
              if (e.key === 'Enter' || e.key === ' ') {
                e.preventDefault();
                openPicker();
              }
            }}
            onDragOver={onDragOver}
            onDrop={onDrop}
          >
            {pending ? (
              <img className="skin-flat" src={pending.dataUrl} alt="Vorschau" />
            ) : (
              <div className="skin-drop-hint">
                <div className="skin-drop-icon">📥</div>
                PNG hierher ziehen
                <br />
                oder klicken
                <div className="small">64×64 oder 64×32</div>
              </div>
            )}
          </div>
          <input ref={fileInput} type="file" accept="image/png" hidden onChange={onPick} />
          <div className="variant-toggle">
            {(
              [
                ['classic', 'Classic', 'Steve · 4px Arme'],
                ['slim', 'Slim', 'Alex · 3px Arme'],
              ] as const
            ).map(([value, label, sub]) => (
              <button
                key={value}
                type="button"
                className={arms === value ? 'variant-btn active' : 'variant-btn'}
                onClick={() => setArms(value)}
              >
                <span>{label}</span>
                <span className="hint small">{sub}</span>
              </button>
            ))}
          </div>
          {pending && (
            <p className="hint" style={{ textAlign: 'center' }}>
              {pending.name}
            </p>
          )}
          <button
            type="button"
            className="btn primary"
            disabled={busy || pending === null}
            onClick={() => void upload()}
          >
            {busy ? 'Lädt hoch...' : 'Skin hochladen'}
          </button>
        </div>
      </div>

      {error !== null && <div className="alert error">{error}</div>}
      {success !== null && <div className="alert ok">{success}</div>}

      <details className="skin-info">
        <summary>Wo finde ich Skins?</summary>
        <ul>
          {SKIN_SITES.map((url) => (
            <li key={url}>
              <a href={url} target="_blank" rel="noreferrer noopener">
                {siteLabel(url)}
              </a>
            </li>
          ))}
        </ul>
        <p className="hint">
          Skins werden direkt bei Mojang gespeichert und in allen Versionen / auf allen Servern verwendet.
        </p>
      </details>
    </div>
  );
}
