// The first data of a page is asked for when the page is chosen, not once it is drawn: the backend answers while
// the page's code loads and renders. Every choice asks afresh; the page takes that answer once.
import { launcherApi } from '../bridge';
import type { Instance } from '../bridge';
import type { PageId } from './pages';

// the pages that open on the instance list
const OPENS_ON_LIST: ReadonlySet<PageId> = new Set<PageId>(['library', 'tuning']);

let asked: Promise<Instance[]> | null = null;

/** Called on every page switch, before the page is drawn. */
export function pageChosen(page: PageId): void {
  asked = null;
  if (!OPENS_ON_LIST.has(page)) return;
  const list = launcherApi.listInstances();
  // a choice left before the page took it must not end as an unhandled rejection
  list.catch(() => undefined);
  asked = list;
}

/**
 * The instance list asked for when the page was chosen, once; afterwards (or without a choice) a fresh call. Only
 * the chosen page is drawn, so the page that takes it is the one it was asked for.
 */
export function takeInstanceList(): Promise<Instance[]> {
  const list = asked ?? launcherApi.listInstances();
  asked = null;
  return list;
}
