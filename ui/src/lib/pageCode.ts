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

