// A page prepared after the start is markup only: it is laid out and gone, and it asks nothing of anybody.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { PREPARED_PAGES, preparePage, preparedMarkup } from '../../src/lib/pagePreparation';
import type { PageId } from '../../src/lib/pages';

const invoke = vi.fn(() => Promise.resolve(null));
const fetchSpy = vi.fn(() => Promise.reject(new Error('no network in a prepared page')));
const errors = vi.spyOn(console, 'error');

beforeEach(() => {
  (window as unknown as { morvaIpc: unknown }).morvaIpc = { invoke, listen: invoke, unlisten: invoke };
  vi.stubGlobal('fetch', fetchSpy);
  invoke.mockClear();
  fetchSpy.mockClear();
  errors.mockClear();
});
afterEach(() => vi.unstubAllGlobals());

// page, the rows a user sees there first
const ROWS: [PageId, string, number][] = [
  ['library', '.instance-list .instance-row', 8],
  ['library', '.installed-mod-row', 6],
  ['discover', '.discover-aside .instance-row', 8],
  ['discover', '.mods-grid .mod-card', 8],
  ['tuning', '.tuning-section', 9],
  ['tuning', '.tuning-select option', 12],
];

describe('prepared pages', () => {
  it('are the Modpacks, Discover and Tuning pages', () => {
    expect(PREPARED_PAGES).toEqual(['library', 'discover', 'tuning']);
  });

  it.each(ROWS)('%s is drawn with sample records: %s', (id, rows, least) => {
    const box = document.createElement('template');
    box.innerHTML = preparedMarkup(id);
    expect(box.content.querySelector(`.page[data-page="${id}"]`)).not.toBeNull();
    expect(box.content.querySelectorAll(rows).length).toBeGreaterThanOrEqual(least);
  });

  it.each(PREPARED_PAGES)('%s: no address, no command, no request, nothing left in the document', async (id) => {
    const before = document.body.innerHTML;
    const added: Node[] = [];
    const watch = new MutationObserver((records) => records.forEach((r) => added.push(...r.addedNodes)));
    watch.observe(document.body, { childList: true, subtree: true });
    preparePage(id);
    await new Promise((resolve) => setTimeout(resolve, 20));
    watch.disconnect();
    const box = added.find((n) => n instanceof HTMLElement && n.classList.contains('page-prepared')) as HTMLElement;
    expect(box).toBeDefined();
    expect(box.inert).toBe(true);
    expect(box.querySelectorAll('[src], [srcset], [href], [autofocus]').length).toBe(0);
    expect(document.body.innerHTML).toBe(before);
    expect(invoke).not.toHaveBeenCalled();
    expect(fetchSpy).not.toHaveBeenCalled();
    expect(errors).not.toHaveBeenCalled();
  });

  it('a page without a view is not drawn', () => {
    expect(preparedMarkup('settings')).toBe('');
  });
});
