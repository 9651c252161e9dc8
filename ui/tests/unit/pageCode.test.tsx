import type { ReactElement } from 'react';
import { describe, expect, it, vi } from 'vitest';

// React keeps the timer functions it finds when it loads: fake ones from the start, so the test decides when
// time passes (React holds back content that replaces a Suspense fallback for 300 ms of it).
vi.useFakeTimers();
const { useLayoutEffect, useState } = await import('react');
const { createRoot } = await import('react-dom/client');
const { flushSync } = await import('react-dom');
const { afterStart, pageCode } = await import('../../src/lib/pageCode');

type Module = { default: (p: { label: string }) => ReactElement };
const module: Module = { default: ({ label }) => <p>{label}</p> };

/** A chunk whose arrival the test decides; `loads` counts the fetches. */
function chunk() {
  const c = {
    loads: 0,
    arrive: (_: Module) => undefined as void,
    fail: (_: unknown) => undefined as void,
    load: () => {
      c.loads += 1;
      return new Promise<Module>((resolve, reject) => {
        c.arrive = resolve;
        c.fail = reject;
      });
    },
  };
  return c;
}

function mount(ui: ReactElement) {
  (globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = false;
  const el = document.body.appendChild(document.createElement('div'));
  const root = createRoot(el);
  flushSync(() => root.render(ui));
  return el;
}

describe('pageCode', () => {
  it('draws the page as its code arrives, in place of the page before; fetches the code once', async () => {
    const c = chunk();
    const Page = pageCode(c.load, 'library');
    let choose!: (page: string) => void;
    function Shell() {
      const [page, setPage] = useState('home');
      choose = setPage;
      return page === 'home' ? <p>home</p> : <Page label={page} />;
    }
    const el = mount(<Shell />);
    flushSync(() => choose('library'));
    await vi.advanceTimersByTimeAsync(5);
    expect(el.textContent).toBe('');
    c.arrive(module);
    await vi.advanceTimersByTimeAsync(5);
    expect(el.textContent).toBe('library');
    // a later visit draws the page in its first render
    flushSync(() => choose('home'));
    flushSync(() => choose('again'));
    expect([el.textContent, c.loads]).toEqual(['again', 1]);
  });

  it('fetches again on the next visit after a failed fetch; preload shares the fetch of a visit', async () => {
    const c = chunk();
    const Page = pageCode(c.load, 'library');
    const failed = Page.preload();
    c.fail(new Error('gone'));
    await expect(failed).rejects.toThrow('gone');
    const el = mount(<Page label="page" />);
    const preloaded = Page.preload();
    expect(c.loads).toBe(2);
    c.arrive(module);
    await preloaded;
    await vi.advanceTimersByTimeAsync(5);
    expect(el.textContent).toBe('page');
  });
  // what asks for the code again after a failure, with the page shown (or shown anew)
  const RETRIES: [string, (el: HTMLElement, again: () => void) => void][] = [
    ['a click on its sidebar entry', (_, again) => again()],
    ['the button in the message', (el) => el.querySelector<HTMLButtonElement>('.page-load-failed button')!.click()],
  ];
  it.each(RETRIES)('a failed fetch shows a message in the frame of the page; %s fetches again', async (_, retry) => {
    const c = chunk();
    const Page = pageCode(c.load, 'stats');
    const el = mount(<Page label="page" />);
    c.fail(new TypeError('Importing a module script failed.'));
    await vi.advanceTimersByTimeAsync(5);
    const failed = () => el.querySelector('.page.page-load-failed[data-page="stats"] .error-box')?.textContent ?? null;
    expect(failed()).toMatch(/^Diese Seite konnte nicht geladen werden\./);
    expect(el.querySelector('.page-load-failed .page-header h1')?.textContent).toBe('Statistik');
    for (const outcome of ['fails', 'arrives'] as const) {
      retry(el, () => void Page.preload().catch(() => undefined));
      await vi.advanceTimersByTimeAsync(5);
      // nothing while the code is on its way again
      expect([el.textContent, c.loads]).toEqual(['', outcome === 'fails' ? 2 : 3]);
      if (outcome === 'fails') c.fail(new TypeError('Importing a module script failed.'));
      else c.arrive(module);
      await vi.advanceTimersByTimeAsync(5);
      if (outcome === 'fails') expect(failed()).toMatch(/^Diese Seite konnte nicht geladen werden\./);
    }
    expect([failed(), el.textContent]).toEqual([null, 'page']);
  });

  it('a retry after a failed module preload fetches those chunks again first, until such a fetch succeeds', async () => {
    // WebKitGTK hands a failed preload's failure to every later import of the address; a fetch replaces it
    const c = chunk();
    const Page = pageCode(c.load, 'discover');
    const link = Object.assign(document.createElement('link'), { rel: 'modulepreload', href: '/assets/shared-1.js' });
    document.head.append(link);
    void Page.preload().catch(() => undefined);
    link.dispatchEvent(new Event('error'));
    c.fail(new TypeError('Importing a module script failed.'));
    await vi.advanceTimersByTimeAsync(5);
    const fetched = vi.fn((_url: string, _init: RequestInit) => Promise.resolve({ ok: true }));
    fetched.mockImplementationOnce(() => Promise.reject(new TypeError('Load failed')));
    vi.stubGlobal('fetch', fetched);
    for (const outcome of ['fails', 'arrives'] as const) {
      const retry = Page.preload();
      const loads = c.loads;
      await vi.advanceTimersByTimeAsync(5);
      expect(c.loads).toBe(loads + 1);
      if (outcome === 'fails') c.fail(new TypeError('Importing a module script failed.'));
      else c.arrive(module);
      await retry.catch(() => undefined);
    }
    expect(fetched.mock.calls).toEqual([
      [link.href, { cache: 'reload' }],
      [link.href, { cache: 'reload' }],
    ]);
    // once fetched with success, an address is not fetched again
    const other = chunk();
    const Other = pageCode(other.load, 'library');
    void Other.preload();
    expect([other.loads, fetched.mock.calls.length]).toEqual([1, 2]);
    vi.unstubAllGlobals();
  });

  it('draws the page when its code lands after its render, before its effect', async () => {
    const c = chunk();
    const Page = pageCode(c.load, 'library');
    // asked for when the page is chosen, as a switch does
    void Page.preload();
    // the code lands in the commit that draws the page, before the page's own effect runs
    function Land() {
      useLayoutEffect(() => c.arrive(module), []);
      return null;
    }
    (globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = false;
    const el = document.body.appendChild(document.createElement('div'));
    createRoot(el).render(
      <>
        <Page label="page" />
        <Land />
      </>,
    );
    await vi.advanceTimersByTimeAsync(50);
    expect([el.textContent, c.loads]).toEqual(['page', 1]);
  });
});

describe('afterStart', () => {
  it('runs one step after the other once the start is over, past failures, until stopped', async () => {
    const chunks = [chunk(), chunk(), chunk(), chunk()];
    const plain = vi.fn();
    const stop = afterStart([...chunks.slice(0, 2).map((c) => c.load), plain, ...chunks.slice(2).map((c) => c.load)]);
    const loads = () => [...chunks.map((c) => c.loads), plain.mock.calls.length];
    await vi.advanceTimersByTimeAsync(1400);
    expect(loads()).toEqual([0, 0, 0, 0, 0]);
    await vi.advanceTimersByTimeAsync(200);
    expect(loads()).toEqual([1, 0, 0, 0, 0]);
    // the next one only once the one before has ended
    await vi.advanceTimersByTimeAsync(1000);
    expect(loads()).toEqual([1, 0, 0, 0, 0]);
    chunks[0].fail(new Error('gone'));
    await vi.advanceTimersByTimeAsync(100);
    expect(loads()).toEqual([1, 1, 0, 0, 0]);
    chunks[1].arrive(module);
    await vi.advanceTimersByTimeAsync(200);
    expect(loads()).toEqual([1, 1, 1, 0, 1]);
    stop();
    chunks[2].arrive(module);
    await vi.advanceTimersByTimeAsync(5000);
    expect(loads()).toEqual([1, 1, 1, 0, 1]);
  });

  it('waits while the user clicks or types: a step runs only once the user has been still for a second', async () => {
    const ran: number[] = [];
    const steps = [0, 1, 2].map((n) => () => void ran.push(n));
    const stop = afterStart(steps);
    await vi.advanceTimersByTimeAsync(1000);
    window.dispatchEvent(new MouseEvent('pointerdown'));
    await vi.advanceTimersByTimeAsync(800);
    // the start is over, but the click was 800 ms ago
    expect(ran).toEqual([]);
    window.dispatchEvent(new KeyboardEvent('keydown', { key: '2' }));
    await vi.advanceTimersByTimeAsync(900);
    expect(ran).toEqual([]);
    await vi.advanceTimersByTimeAsync(120);
    expect(ran).toEqual([0]);
    await vi.advanceTimersByTimeAsync(60);
    expect(ran).toEqual([0, 1]);
    window.dispatchEvent(new MouseEvent('pointerdown'));
    await vi.advanceTimersByTimeAsync(500);
    expect(ran).toEqual([0, 1]);
    await vi.advanceTimersByTimeAsync(600);
    expect(ran).toEqual([0, 1, 2]);
    stop();
  });

  const pointer = (type: string, buttons: number) => window.dispatchEvent(new MouseEvent(type, { buttons }));
  // a pointer pressed at 1 s and held for 6 s (a slider dragged, or held still), then let go; ms of the release
  const HOLDS: [string, () => Promise<number>][] = [
    [
      'dragged: moves with the button held',
      async () => {
        pointer('pointerdown', 1);
        for (let t = 0; t < 6000; t += 100) {
          await vi.advanceTimersByTimeAsync(100);
          pointer('pointermove', 1);
        }
        pointer('pointerup', 0);
        return 7000;
      },
    ],
    [
      'held still, then cancelled',
      async () => {
        pointer('pointerdown', 1);
        await vi.advanceTimersByTimeAsync(6000);
        pointer('pointercancel', 0);
        return 7000;
      },
    ],
    [
      'only hovering: moves without a button are no input',
      async () => {
        for (let t = 0; t < 6000; t += 100) {
          await vi.advanceTimersByTimeAsync(100);
          pointer('pointermove', 0);
        }
        return 0;
      },
    ],
  ];
  it.each(HOLDS)('waits while a pointer is down and for a second after it is let go (%s)', async (_, hold) => {
    const ran: number[] = [];
    const stop = afterStart([() => void ran.push(performance.now())]);
    await vi.advanceTimersByTimeAsync(1000);
    const start = performance.now() - 1000;
    const released = await hold();
    await vi.advanceTimersByTimeAsync(2500);
    expect(ran).toHaveLength(1);
    const at = ran[0] - start;
    if (released === 0) expect(at).toBeLessThan(1600);
    else expect([at >= released + 1000, at < released + 1100]).toEqual([true, true]);
    stop();
  });
});
