// A page whose code is a chunk of its own. Unlike React's lazy() with Suspense, the page is drawn in the same
// commit as its code arrives: React holds back content that replaces a Suspense fallback until 300 ms after the
// fallback was shown, which every first visit of a page paid.
import {
  createElement,
  useEffect,
  useSyncExternalStore,
  type ComponentType,
  type FunctionComponent,
} from 'react';
import { NAV_ENTRIES } from '../components/Sidebar';
import PageFrame from '../pages/PageFrame';
import type { PageId } from './pages';

export interface PageCode<P> extends FunctionComponent<P> {
  /** Fetches and runs the page's code once; later calls get the same promise, and after a failure try again. */
  preload(): Promise<void>;
}

type CodeState = 'waiting' | 'failed' | 'ready';

// A page's chunks are asked for by module preload links as its code is imported. WebKitGTK keeps the failure of
// such a link and hands it to every later import of that address, a new link's included; a fetch of the address
// replaces the failed copy. The addresses whose preload failed, until a fetch of them has succeeded:
const failedPreloads = new Set<string>();
if (typeof document !== 'undefined') {
  document.addEventListener(
    'error',
    (e) => {
      const link = e.target;
      if (link instanceof HTMLLinkElement && link.rel === 'modulepreload') failedPreloads.add(link.href);
    },
    true,
  );
}

function fetchFailedPreloads(): Promise<void> {
  const again = [...failedPreloads].map((url) =>
    fetch(url, { cache: 'reload' }).then(
      (answer) => {
        if (answer.ok) failedPreloads.delete(url);
      },
      () => undefined,
    ),
  );
  return Promise.all(again).then(() => undefined);
}

/** `page` is the page's id, given to the frame of the message shown when its code cannot be fetched. */
export function pageCode<P extends object>(
  load: () => Promise<{ default: ComponentType<P> }>,
  page: PageId,
): PageCode<P> {
  let component: ComponentType<P> | null = null;
  let loading: Promise<void> | null = null;
  let failed = false;
  const listeners = new Set<() => void>();
  const changed = () => {
    for (const listener of [...listeners]) listener();
  };
  const subscribe = (listener: () => void) => {
    listeners.add(listener);
    return () => listeners.delete(listener);
  };
  const state = (): CodeState => (component ? 'ready' : failed ? 'failed' : 'waiting');

  const preload = (): Promise<void> => {
    if (!loading) {
      // after a failed preload of any chunk, the import waits until those chunks were fetched again
      const imported = failedPreloads.size > 0 ? fetchFailedPreloads().then(load) : load();
      loading = imported.then(
        (module) => {
          component = module.default;
          changed();
        },
        (reason: unknown) => {
          // the next visit or preload imports again
          loading = null;
          failed = true;
          changed();
          throw reason;
        },
      );
      if (failed) {
        failed = false;
        changed();
      }
    }
    return loading;
  };

  // nothing is drawn until the code is there, then the page itself with the props it was given; the state is read
  // in the render and watched from the commit on, so code that lands in between is not missed
  function Page(props: P) {
    const code = useSyncExternalStore(subscribe, state);
    useEffect(() => {
      if (!component) preload().catch(() => undefined);
    }, []);
    if (code === 'ready' && component) return createElement(component, props);
    if (code === 'failed') return createElement(LoadFailed, { page, retry: preload });
    return null;
  }

  return Object.assign(Page, { preload });
}

/** The content area of a page whose code could not be fetched: the page's frame with the message. */
function LoadFailed({ page, retry }: { page: PageId; retry: () => Promise<void> }) {
  const title = NAV_ENTRIES.find((entry) => entry.page === page)?.label ?? '';
  return createElement(
    PageFrame,
    { id: page, title, className: 'page-load-failed' },
    createElement(
      'div',
      { className: 'error-box', role: 'alert' },
      createElement('strong', null, 'Diese Seite konnte nicht geladen werden.'),
      createElement('p', null, 'Ein Klick auf ihren Eintrag in der Seitenleiste versucht es noch einmal.'),
      createElement(
        'button',
        { type: 'button', className: 'btn', onClick: () => void retry().catch(() => undefined) },
        'Erneut versuchen',
      ),
    ),
  );
}

// the first step waits this long after afterStart is called (at App's mount): by then the start's own work (the
// first page, its data and images) is over
const AFTER_START_MS = 1500;
// a pause between two steps, so that a click in between waits for one step at most
const STEP_PAUSE_MS = 50;
// after a click, a drag or a key press, the steps wait until the user has been still this long
const INPUT_QUIET_MS = 1000;
const INPUTS = ['pointerdown', 'pointermove', 'pointerup', 'pointercancel', 'keydown', 'wheel'] as const;

/**
 * Runs the steps one after the other once the start is over, each after the one before has ended (a step may
 * return a promise); a failed step does not stop the rest. A step waits while a pointer is down (a click, a drag)
 * and until a second has passed since the user's last click, drag move, key press or wheel turn. Returns a
 * function that stops what is still to come.
 */
export function afterStart(steps: readonly (() => unknown)[]): () => void {
  let timer: number | undefined;
  let stopped = false;
  let lastInput = -Infinity;
  let pressed = false;
  const onInput = (e: Event) => {
    if (e.type === 'pointermove' || e.type === 'pointerdown') {
      // a move without a button is hovering; it also ends a press whose release the page never saw
      pressed = (e as PointerEvent).buttons !== 0;
      if (!pressed && e.type === 'pointermove') return;
    } else if (e.type === 'pointerup' || e.type === 'pointercancel') {
      pressed = false;
    }
    lastInput = performance.now();
  };
  const stop = () => {
    stopped = true;
    window.clearTimeout(timer);
    for (const type of INPUTS) window.removeEventListener(type, onInput, true);
  };
  const next = (index: number, wait: number) => {
    if (stopped) return;
    if (index >= steps.length) {
      stop();
      return;
    }
    timer = window.setTimeout(() => {
      // the user's input comes first: what it asked for (a page, its data) is served before the next step
      const quiet = pressed ? INPUT_QUIET_MS : lastInput + INPUT_QUIET_MS - performance.now();
      if (quiet > 0) {
        next(index, quiet);
        return;
      }
      const step = () => next(index + 1, STEP_PAUSE_MS);
      Promise.resolve()
        .then(steps[index])
        .then(step, step);
    }, wait);
  };
  for (const type of INPUTS) window.addEventListener(type, onInput, { capture: true, passive: true });
  next(0, AFTER_START_MS);
  return stop;
}
