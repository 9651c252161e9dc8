// A page whose code is a chunk of its own. Unlike React's lazy() with Suspense, the page is drawn in the same
// commit as its code arrives: React holds back content that replaces a Suspense fallback until 300 ms after the
// fallback was shown, which every first visit of a page paid.
import { createElement, useEffect, useState, type ComponentType, type FunctionComponent } from 'react';

export interface PageCode<P> extends FunctionComponent<P> {
  /** Fetches and runs the page's code once; later calls get the same promise. */
  preload(): Promise<void>;
}

export function pageCode<P extends object>(load: () => Promise<{ default: ComponentType<P> }>): PageCode<P> {
  let component: ComponentType<P> | null = null;
  let loading: Promise<void> | null = null;

  const preload = (): Promise<void> => {
    loading ??= load().then(
      (module) => {
        component = module.default;
      },
      (reason: unknown) => {
        // a failed fetch is tried again on the next visit
        loading = null;
        throw reason;
      },
    );
    return loading;
  };

  // nothing is drawn until the code is there; then the page itself, with the props it was given
  function Page(props: P) {
    const [, setArrived] = useState(false);
    useEffect(() => {
      if (component) return;
      let shown = true;
      preload().then(
        () => {
          if (shown) setArrived(true);
        },
        () => undefined,
      );
      return () => {
        shown = false;
      };
    }, []);
    return component ? createElement(component, props) : null;
  }

  return Object.assign(Page, { preload });
}

// the start's own work (the first page, its data and images) is over this long after the page began
const AFTER_START_MS = 1500;
// a pause between two steps, so that a click in between waits for one step at most
const STEP_PAUSE_MS = 50;

/**
 * Runs the steps one after the other once the start is over, each after the one before has ended (a step may
 * return a promise); a failed step does not stop the rest. Returns a function that stops what is still to come.
 */
export function afterStart(steps: readonly (() => unknown)[]): () => void {
  let timer: number | undefined;
  let stopped = false;
  const next = (index: number, wait: number) => {
    if (stopped || index >= steps.length) return;
    timer = window.setTimeout(() => {
      const step = () => next(index + 1, STEP_PAUSE_MS);
      Promise.resolve()
        .then(steps[index])
        .then(step, step);
    }, wait);
  };
  next(0, AFTER_START_MS);
  return () => {
    stopped = true;
    window.clearTimeout(timer);
  };
}
