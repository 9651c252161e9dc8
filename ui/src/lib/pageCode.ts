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

export interface PageCode<P> extends FunctionComponent<P> {
  /** Fetches and runs the page's code once; later calls get the same promise, and after a failure try again. */
  preload(): Promise<void>;
}

type CodeState = 'waiting' | 'failed' | 'ready';

/** `page` is the page's id, given to the frame of the message shown when its code cannot be fetched. */
export function pageCode<P extends object>(
  load: () => Promise<{ default: ComponentType<P> }>,
  page?: string,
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
      loading = load().then(
        (module) => {
          component = module.default;
          changed();
        },
        (reason: unknown) => {
          // the next visit or preload fetches again (the web engine asks for a failed module anew)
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

/** The content area of a page whose code could not be fetched. */
function LoadFailed({ page, retry }: { page?: string; retry: () => Promise<void> }) {
  return createElement(
    'div',
    { className: 'page page-load-failed', 'data-page': page },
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

// the start's own work (the first page, its data and images) is over this long after the page began
const AFTER_START_MS = 1500;
// a pause between two steps, so that a click in between waits for one step at most
const STEP_PAUSE_MS = 50;
// after a click or a key press, the steps wait until the user has been still this long
const INPUT_QUIET_MS = 1000;
const INPUTS = ['pointerdown', 'keydown', 'wheel'] as const;

/**
 * Runs the steps one after the other once the start is over, each after the one before has ended (a step may
 * return a promise); a failed step does not stop the rest. A step waits until a second has passed since the user's
 * last click, key press or wheel turn. Returns a function that stops what is still to come.
 */
export function afterStart(steps: readonly (() => unknown)[]): () => void {
  let timer: number | undefined;
  let stopped = false;
  let lastInput = -Infinity;
  const onInput = () => {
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
      const quiet = lastInput + INPUT_QUIET_MS - performance.now();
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
