import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { BackendEvent, Instance, UpdateInfo } from '../../src/bridge/types';
import { click, flush, key, render, texts, type, type Rendered } from './render';

/** The bridge as the components see it, answered by the test. */
const fake = vi.hoisted(() => {
  type Handler = (e: BackendEvent<unknown>) => void;
  const state = {
    handlers: new Map<string, Set<Handler>>(),
    checkUpdate: (): Promise<unknown> => Promise.resolve(null),
    applyUpdate: vi.fn((_url: string): Promise<void> => new Promise(() => undefined)),
    listInstances: (): Promise<unknown> => Promise.resolve([]),
    listAccounts: vi.fn((): Promise<unknown> => Promise.resolve({ accounts: [], active_uuid: null })),
    launchInstance: vi.fn((_id: string): Promise<void> => Promise.resolve()),
    openInBrowser: vi.fn((_url: string) => Promise.resolve()),
    emit(event: string, payload: unknown) {
      for (const h of [...(state.handlers.get(event) ?? [])]) h({ event, payload });
    },
  };
  return state;
});

vi.mock('../../src/bridge', () => ({
  isDemoMode: false,
  errorText: (r: unknown) => (typeof r === 'string' ? r : String(r)),
  openInBrowser: (url: string) => fake.openInBrowser(url),
  launcherApi: {
    checkUpdate: () => fake.checkUpdate(),
    applyUpdate: (url: string) => fake.applyUpdate(url),
    listInstances: () => fake.listInstances(),
    listAccounts: () => fake.listAccounts(),
    launchInstance: (id: string) => fake.launchInstance(id),
    // the settings page, shown by a number key below, waits for its record
    getSettings: () => new Promise(() => undefined),
  },
  listenEvent: (event: string, handler: (e: BackendEvent<unknown>) => void) => {
    const set = fake.handlers.get(event) ?? new Set();
    set.add(handler);
    fake.handlers.set(event, set);
    const unsubscribe = () => set.delete(handler);
    return Object.assign(Promise.resolve(unsubscribe), { unsubscribe });
  },
}));

const { default: Sidebar } = await import('../../src/components/Sidebar');
const { default: UpdatePill } = await import('../../src/components/UpdatePill');
const { default: CommandPalette } = await import('../../src/components/CommandPalette');
const { default: PlayerCard } = await import('../../src/components/PlayerCard');
const { default: App } = await import('../../src/App');
const { default: Overlay } = await import('../../src/components/Overlay');

let view: Rendered | undefined;
beforeEach(() => {
  fake.handlers.clear();
  fake.checkUpdate = () => Promise.resolve(null);
  fake.listInstances = () => Promise.resolve([]);
  fake.applyUpdate.mockClear();
  fake.launchInstance.mockClear();
  localStorage.clear();
  document.documentElement.removeAttribute('style');
});
afterEach(async () => {
  await view?.unmount();
  view = undefined;
  vi.useRealTimers();
});

const noAccounts = { accounts: [], active_uuid: null };

describe('Sidebar', () => {
  it('marks the current page and reports clicks on the others', async () => {
    const onNavigate = vi.fn();
    view = await render(<Sidebar page="team" onNavigate={onNavigate} accounts={noAccounts} />);
    const { container } = view;
    expect(texts(container, '.nav-btn.active .nav-label')).toEqual(['Team']);
    await click(container.querySelectorAll('.nav-btn')[7]);
    expect(onNavigate).toHaveBeenCalledWith('stats');
    await view.rerender(<Sidebar page="stats" onNavigate={onNavigate} accounts={noAccounts} />);
    expect(texts(container, '.nav-btn.active .nav-label')).toEqual(['Statistik']);
    expect(texts(container, '.account-tag')).toEqual(['Nicht eingeloggt']);
  });

  it('opens the website in the browser instead of navigating', async () => {
    view = await render(<Sidebar page="home" onNavigate={() => undefined} accounts={noAccounts} />);
    const link = view.container.querySelector('.server-site-link')!;
    const event = new MouseEvent('click', { bubbles: true, cancelable: true });
    await act(async () => {
      link.dispatchEvent(event);
    });
    expect(event.defaultPrevented).toBe(true);
    expect(fake.openInBrowser).toHaveBeenCalledWith('https://morva.art');
    expect(link.textContent).toBe('🌐morva.art↗');
  });

  it('shows the active account with an encoded avatar address', async () => {
    const accounts = { accounts: [{ uuid: 'a/b?c', username: '<i>x</i>' }], active_uuid: 'a/b?c' };
    view = await render(<Sidebar page="home" onNavigate={() => undefined} accounts={accounts} />);
    const tag = view.container.querySelector('.account-tag')!;
    expect(tag.querySelector('.username')!.textContent).toBe('<i>x</i>');
    expect(tag.querySelector('i')).toBeNull();
    expect(tag.querySelector('img')!.getAttribute('src')).toBe('https://mc-heads.net/avatar/a%2Fb%3Fc/40');
  });
});

describe('UpdatePill', () => {
  const info: UpdateInfo = {
    current_version: '0.17.3',
    latest_version: '0.18.0',
    download_url: 'https://dl.morva.art/new',
    notes: null,
    update_available: true,
  };
  const pill = () => view!.container.querySelector('.update-pill');

  it('walks from the offer through the download to a failure and away', async () => {
    fake.checkUpdate = () => Promise.resolve(info);
    let fail: (reason: unknown) => void = () => undefined;
    fake.applyUpdate.mockImplementation(() => new Promise((_, reject) => (fail = reject)));
    view = await render(<UpdatePill />);
    await flush();
    expect([pill()?.className, pill()?.textContent, pill()?.getAttribute('title')]).toEqual([
      'update-pill',
      '↓Update 0.18.0',
      '',
    ]);

    await click(pill());
    expect(fake.applyUpdate).toHaveBeenCalledWith('https://dl.morva.art/new');
    expect([pill()?.className, pill()?.textContent]).toEqual(['update-pill downloading', 'Lädt ...']);
    await act(async () => fake.emit('update:progress', ['x', 333, 1000]));
    expect(pill()?.textContent).toBe('Lädt 33%');

    await act(async () => fail('http: boom'));
    expect([pill()?.className, pill()?.textContent]).toEqual(['update-pill error', '⚠ Update fehlgeschlagen']);
    await click(pill());
    expect(pill()).toBeNull();
  });

  it('hides when up to date or when the check fails, and checks again every 30 minutes', async () => {
    vi.useFakeTimers();
    const answers: Array<() => Promise<unknown>> = [
      () => Promise.resolve({ ...info, update_available: false }),
      () => Promise.reject('http: offline'),
      () => Promise.resolve(info),
    ];
    let calls = 0;
    fake.checkUpdate = () => answers[calls++]();
    view = await render(<UpdatePill />);
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect([calls, pill()]).toEqual([1, null]);
    await act(() => vi.advanceTimersByTimeAsync(1_800_000));
    expect([calls, pill()]).toEqual([2, null]);
    await act(() => vi.advanceTimersByTimeAsync(1_799_999));
    expect(calls).toBe(2);
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect([calls, pill()?.textContent]).toEqual([3, '↓Update 0.18.0']);
  });

  it('ends its event subscription when removed', async () => {
    view = await render(<UpdatePill />);
    expect(fake.handlers.get('update:progress')?.size).toBe(1);
    await view.unmount();
    view = undefined;
    expect(fake.handlers.get('update:progress')?.size).toBe(0);
  });
});

describe('PlayerCard', () => {
  const accounts = { accounts: [{ uuid: 'AB-12', username: 'Spieler Eins' }], active_uuid: 'AB-12' };

  function answerRanks(...bodies: Array<{ ok: boolean; body: unknown } | 'fail'>) {
    const fetchMock = vi.fn((_url: string) => {
      const next = bodies.shift() ?? 'fail';
      if (next === 'fail') return Promise.reject(new TypeError('offline'));
      return Promise.resolve({ ok: next.ok, json: () => Promise.resolve(next.body) } as Response);
    });
    vi.stubGlobal('fetch', fetchMock);
    return fetchMock;
  }
  afterEach(() => vi.unstubAllGlobals());

  it('shows the rank of the account and keeps it when later answers are unusable', async () => {
    vi.useFakeTimers();
    const fetchMock = answerRanks(
      { ok: true, body: { ranks: { 'ab-12': 'admin' } } },
      { ok: false, body: { ranks: {} } },
      { ok: true, body: { players: [] } },
      'fail',
    );
    view = await render(<PlayerCard accounts={accounts} />);
    await act(() => vi.advanceTimersByTimeAsync(0));
    const card = () => view!.container.querySelector<HTMLElement>('.player-card')!;
    expect(fetchMock).toHaveBeenCalledWith('https://dl.morva.art/ranks.json', expect.anything());
    expect(texts(card(), '.player-rank')).toEqual(['Owner']);
    expect(card().style.getPropertyValue('--rank-color')).toBe('#ff5d8f');
    for (let i = 0; i < 3; i += 1) {
      await act(() => vi.advanceTimersByTimeAsync(300_000));
      expect(texts(card(), '.player-rank'), `refresh ${i + 1}`).toEqual(['Owner']);
    }
    expect(fetchMock).toHaveBeenCalledTimes(4);
  });

  it('shows no badge and the fallback colour without a rank, and nothing without an account', async () => {
    answerRanks({ ok: true, body: { ranks: { other: 'vip' } } });
    view = await render(<PlayerCard accounts={accounts} />);
    await flush();
    const card = view.container.querySelector<HTMLElement>('.player-card')!;
    expect(card.querySelector('.player-rank')).toBeNull();
    expect(card.style.getPropertyValue('--rank-color')).toBe('#8a90a4');
    expect(card.style.getPropertyValue('--rank-glow')).toBe('rgba(138, 144, 164, 0.3)');
    expect(card.querySelector('.player-name')!.textContent).toBe('Spieler Eins');

    const skin = card.querySelector<HTMLImageElement>('.player-skin')!;
    expect([skin.getAttribute('src'), skin.alt]).toEqual(['https://mc-heads.net/body/Spieler%20Eins/300', 'Spieler Eins']);
    await act(async () => {
      skin.dispatchEvent(new Event('error'));
    });
    expect(skin.getAttribute('src')).toBe('https://mc-heads.net/body/AB-12/300');

    await view.rerender(<PlayerCard accounts={{ ...accounts, active_uuid: null }} />);
    expect(view.container.innerHTML).toBe('');
  });
});

describe('CommandPalette', () => {
  const instance = (id: string, name: string, loader: Instance['loader']): Instance => ({
    id,
    name,
    version_id: '1.21.4',
    loader,
    min_ram_mb: 1024,
    max_ram_mb: 2048,
    created_at: '2026-01-01T00:00:00Z',
    last_played: null,
    modpack: null,
    pvp_boost_enabled: false,
    pvp_settings_enabled: false,
  });

  async function open(instances: Instance[] = []) {
    fake.listInstances = () => Promise.resolve(instances);
    const props = { onClose: vi.fn(), onNavigate: vi.fn(), onOpenInstance: vi.fn() };
    view = await render(<CommandPalette open {...props} />);
    await flush();
    const input = view.container.querySelector<HTMLInputElement>('.palette-input')!;
    const labels = () => texts(view!.container, '.palette-item .palette-label');
    const active = () => texts(view!.container, '.palette-item.active .palette-label');
    return { ...props, input, labels, active };
  }

  it('lists every entry in order and shows the first twelve that match', async () => {
    const p = await open([instance('i1', 'Alpha', 'fabric'), instance('i2', 'Beta', 'forge')]);
    expect(p.labels()).toHaveLength(12);
    expect(p.labels().slice(9)).toEqual(['⚙️ Gehe zu: Einstellungen', '▶ Starte: Alpha', '📂 Öffne: Alpha']);

    const rows: Array<[string, string[]]> = [
      ['  FABRIC ', ['▶ Starte: Alpha']],
      ['bibliothek', ['📂 Öffne: Alpha', '📂 Öffne: Beta']],
      ['theme', ['🖼️ Theme: 💜 Morva Lila', '🖼️ Theme: 🌊 Ozean', '🖼️ Theme: 🌲 Wald', '🖼️ Theme: 🌇 Sunset', '🖼️ Theme: 🌙 Mitternacht']],
      [': ', p.labels()],
      ['xyz', []],
    ];
    for (const [query, expected] of rows) {
      await type(p.input, query);
      expect(p.labels(), query).toEqual(expected);
    }
    expect(texts(view!.container, '.palette-empty')).toEqual(['Nichts gefunden 🤷']);
    await key(p.input, 'Enter');
    expect(p.onClose).not.toHaveBeenCalled();
  });

  it('moves the selection with the arrows within the rows and runs it with Enter', async () => {
    const p = await open();
    await type(p.input, 'gehe');
    await key(p.input, 'ArrowUp');
    expect(p.active()).toEqual(['🏠 Gehe zu: Home']);
    for (let i = 0; i < 12; i += 1) await key(p.input, 'ArrowDown');
    expect(p.active()).toEqual(['⚙️ Gehe zu: Einstellungen']);
    await key(p.input, 'ArrowUp');
    expect(p.active()).toEqual(['🔧 Gehe zu: Tuning']);
    await type(p.input, 'gehe z');
    expect(p.active()).toEqual(['🏠 Gehe zu: Home']);
    await key(p.input, 'ArrowDown');
    await key(p.input, 'Enter');
    expect(p.onNavigate).toHaveBeenCalledWith('library');
    expect(p.onClose).toHaveBeenCalledTimes(1);
    await key(p.input, 'Escape');
    expect(p.onClose).toHaveBeenCalledTimes(2);
  });

  it('launches, opens instances and applies themes and accents', async () => {
    const alert = vi.spyOn(window, 'alert').mockImplementation(() => undefined);
    fake.launchInstance.mockImplementation(() => Promise.reject('no account selected'));
    const p = await open([instance('i1', 'Alpha', 'quilt')]);
    await type(p.input, 'starte');
    expect(texts(view!.container, '.palette-hint')).toEqual(['🪡 Quilt · 1.21.4']);
    await key(p.input, 'Enter');
    await flush();
    expect(fake.launchInstance).toHaveBeenCalledWith('i1');
    expect(JSON.parse(localStorage.getItem('morva-playstats')!).i1.launches).toBe(1);
    expect(alert).toHaveBeenCalledWith('Start fehlgeschlagen: no account selected');

    await type(p.input, 'öffne');
    await click(view!.container.querySelector('.palette-item'));
    expect(p.onOpenInstance).toHaveBeenCalledWith('i1');

    await type(p.input, 'sunset');
    await key(p.input, 'Enter');
    await type(p.input, 'farbe: rot');
    await key(p.input, 'Enter');
    expect([localStorage.getItem('morva-theme'), localStorage.getItem('morva-accent')]).toEqual(['sunset', 'red']);
    expect(document.documentElement.style.getPropertyValue('--accent-2')).toBe('#f37288');
  });

  it('starts empty at each opening and keeps the list when loading fails', async () => {
    const p = await open([instance('i1', 'Alpha', 'vanilla')]);
    await type(p.input, 'alpha');
    fake.listInstances = () => Promise.reject('io: kaputt');
    await view!.rerender(<CommandPalette open={false} onClose={p.onClose} onNavigate={p.onNavigate} onOpenInstance={p.onOpenInstance} />);
    expect(view!.container.innerHTML).toBe('');
    await view!.rerender(<CommandPalette open onClose={p.onClose} onNavigate={p.onNavigate} onOpenInstance={p.onOpenInstance} />);
    await flush();
    const input = view!.container.querySelector<HTMLInputElement>('.palette-input')!;
    expect(input.value).toBe('');
    await type(input, 'alpha');
    expect(p.labels()).toEqual(['▶ Starte: Alpha', '📂 Öffne: Alpha']);
  });
});

describe('App', () => {
  afterEach(() => vi.unstubAllGlobals());

  it('closes play sessions on "game:exit", reloads accounts on "auth:success" and pauses animations unfocused', async () => {
    vi.stubGlobal('fetch', () => Promise.reject(new TypeError('offline')));
    let focused = true;
    vi.spyOn(document, 'hasFocus').mockImplementation(() => focused);
    const accounts = { accounts: [{ uuid: 'u1', username: 'Neu' }], active_uuid: 'u1' };
    fake.listAccounts.mockClear();
    fake.listAccounts.mockImplementationOnce(() => Promise.resolve({ accounts: [], active_uuid: null }));
    fake.listAccounts.mockImplementationOnce(() => Promise.resolve(accounts));
    fake.listAccounts.mockImplementationOnce(() => Promise.reject('backend weg'));

    view = await render(<App />);
    await flush();
    const tag = () => texts(view!.container, '.account-tag')[0];
    expect([fake.listAccounts.mock.calls.length, tag()]).toEqual([1, 'Nicht eingeloggt']);
    expect(view.container.querySelector('.demo-badge')).toBeNull();

    await act(async () => fake.emit('auth:success', { uuid: 'u1', username: 'Neu' }));
    await flush();
    expect(tag()).toBe('NeuMicrosoft');
    await act(async () => fake.emit('auth:success', null));
    await flush();
    expect([fake.listAccounts.mock.calls.length, tag()]).toEqual([3, 'NeuMicrosoft']);

    localStorage.setItem('morva-playstats', JSON.stringify({ i1: { launches: 2, minutes: 1, lastStart: Date.now() - 600_000 } }));
    await act(async () => fake.emit('game:exit', { instance_id: 'i1', code: 0 }));
    const record = JSON.parse(localStorage.getItem('morva-playstats')!).i1;
    expect([record.launches, Math.round(record.minutes), 'lastStart' in record]).toEqual([2, 11, false]);

    expect(document.body.classList.contains('anim-paused')).toBe(false);
    focused = false;
    await act(async () => window.dispatchEvent(new Event('blur')));
    expect(document.body.classList.contains('anim-paused')).toBe(true);
    focused = true;
    await act(async () => window.dispatchEvent(new Event('focus')));
    expect(document.body.classList.contains('anim-paused')).toBe(false);
  });

  it('switches pages by number keys, ignoring them while typing', async () => {
    vi.stubGlobal('fetch', () => Promise.reject(new TypeError('offline')));
    view = await render(<App />);
    const shown = () => view!.container.querySelector('.content .page')?.getAttribute('data-page');
    const press = (k: string, target: Element = document.body, init: KeyboardEventInit = {}) =>
      act(async () => {
        target.dispatchEvent(new KeyboardEvent('keydown', { key: k, bubbles: true, cancelable: true, ...init }));
      });
    await press('0');
    // pages other than Home arrive as chunks of their own, which take a while on a busy machine
    await vi.waitFor(() => expect(shown()).toBe('settings'), { timeout: 5000 });
    const field = document.body.appendChild(document.createElement('input'));
    await press('5', field);
    expect(shown()).toBe('settings');
    field.remove();
    await press('3', document.body, { altKey: true });
    expect(shown()).toBe('settings');
    await press('6');
    await vi.waitFor(() => expect(shown()).toBe('team'), { timeout: 5000 });
    const ctrlK = new KeyboardEvent('keydown', { key: 'k', ctrlKey: true, bubbles: true, cancelable: true });
    await act(async () => {
      document.body.dispatchEvent(ctrlK);
    });
    expect([ctrlK.defaultPrevented, !!view.container.querySelector('.palette')]).toEqual([true, true]);
  });

  describe('keys', () => {
    const shown = () => view!.container.querySelector('.content .page')?.getAttribute('data-page');
    const palette = () => document.querySelector('.palette') !== null;
    /** Dispatches a key event as the browser does and tells whether its default action was prevented. */
    const send = async (type: 'keydown' | 'keyup', k: string, target: Element, init: KeyboardEventInit = {}) => {
      const e = new KeyboardEvent(type, { key: k, bubbles: true, cancelable: true, ...init });
      await act(async () => {
        target.dispatchEvent(e);
      });
      return e.defaultPrevented;
    };
    const ctrlK = (target: Element) => send('keydown', 'k', target, { ctrlKey: true });
    const focused = () => document.activeElement ?? document.body;
    // a page's chunk is imported on its first visit, slowly on a busy machine
    const CHUNK = { timeout: 5000 };

    beforeEach(() => {
      vi.stubGlobal('fetch', () => Promise.reject(new TypeError('offline')));
    });

    let dialog: Rendered | undefined;
    afterEach(async () => {
      await dialog?.unmount();
      dialog = undefined;
    });

    // each layer opened over Home, with the focus on something that takes no text
    const layers: Array<{ name: string; key: string; page: string; open(): Promise<void>; close?(): Promise<void> }> = [
      {
        name: 'the mini-game',
        key: '6',
        page: 'team',
        async open() {
          await act(async () => {
            window.dispatchEvent(new Event('morva:egg'));
          });
          document.querySelector<HTMLElement>('.creeper-game button')!.focus();
        },
        close: () => click(document.querySelector('.creeper-game button[aria-label="Schließen"]')),
      },
      {
        name: 'a dialog with the focus on its check box',
        key: '8',
        page: 'stats',
        async open() {
          dialog = await render(
            <Overlay>
              <div className="modal-backdrop">
                <div className="modal" role="dialog" aria-label="Probe">
                  <input type="checkbox" />
                </div>
              </div>
            </Overlay>,
          );
          document.querySelector<HTMLElement>('.modal input')!.focus();
        },
        close: () => dialog!.unmount(),
      },
      {
        name: 'the palette with the focus moved off its field',
        key: '0',
        page: 'settings',
        async open() {
          await ctrlK(document.body);
          (document.activeElement as HTMLElement).blur();
        },
      },
    ];

    it('switch no page while a dialog, the palette or the mini-game is open; Ctrl+K still toggles', async () => {
      for (const layer of layers) {
        view = await render(<App />);
        await layer.open();
        await send('keydown', layer.key, focused());
        await flush();
        expect(shown(), `${layer.name}: ${layer.key}`).toBe('home');
        expect(document.querySelector('[role="dialog"]'), `${layer.name}: still open`).not.toBeNull();

        // Ctrl+K toggles the palette over it (and closes the palette when it is the layer)
        const before = palette();
        expect(await ctrlK(focused()), `${layer.name}: Ctrl+K`).toBe(true);
        expect(palette(), `${layer.name}: palette toggled`).toBe(!before);
        if (palette()) await ctrlK(focused());
        await layer.close?.();
        dialog = undefined;
        expect(document.querySelector('[role="dialog"]'), `${layer.name}: closed`).toBeNull();

        // once the layer is gone the key switches again
        await send('keydown', layer.key, document.body);
        await vi.waitFor(() => expect(shown(), `${layer.name}: ${layer.key} after closing`).toBe(layer.page), CHUNK);
        await view.unmount();
        view = undefined;
      }
    });

    it('put the first keys after Ctrl+K into the palette field: a digit there switches nothing', async () => {
      view = await render(<App />);
      await send('keydown', '6', document.body);
      await vi.waitFor(() => expect(shown()).toBe('team'), CHUNK);
      await ctrlK(document.body);
      // focused in the commit that opened it, with no time passing
      expect(document.activeElement?.className).toBe('palette-input');
      expect(await send('keydown', '1', focused())).toBe(false);
      await flush();
      expect([shown(), palette()]).toEqual(['team', true]);
    });

    it('switch once for a held number key; its repeats are swallowed until it is released', async () => {
      view = await render(<App />);
      // the field the next page focuses
      const field = document.body.appendChild(document.createElement('input'));
      const body = document.body;
      const steps: Array<[string, 'keydown' | 'keyup' | 'blur', string, Element, KeyboardEventInit, boolean, string]> = [
        // what, event, key, target, flags, default prevented, page shown afterwards
        ['0 pressed', 'keydown', '0', body, { code: 'Digit0' }, true, 'settings'],
        ['its repeat in the field', 'keydown', '0', field, { code: 'Digit0', repeat: true }, true, 'settings'],
        ['a repeat without the flag', 'keydown', '0', field, { code: 'Digit0' }, true, 'settings'],
        ['0 released', 'keyup', '0', field, { code: 'Digit0' }, false, 'settings'],
        ['0 pressed again in the field types', 'keydown', '0', field, { code: 'Digit0' }, false, 'settings'],
        ['and its repeat too', 'keydown', '0', field, { code: 'Digit0', repeat: true }, false, 'settings'],
        ['0 released in the field', 'keyup', '0', field, { code: 'Digit0' }, false, 'settings'],
        ['a repeat of a key that switched nothing', 'keydown', '6', body, { code: 'Digit6', repeat: true }, true, 'settings'],
        ['6 pressed', 'keydown', '6', body, { code: 'Digit6' }, true, 'team'],
        ['its repeat', 'keydown', '6', body, { code: 'Digit6', repeat: true }, true, 'team'],
        ['0 pressed while 6 is held', 'keydown', '0', body, { code: 'Digit0' }, true, 'settings'],
        ['6 released', 'keyup', '6', body, { code: 'Digit6' }, false, 'settings'],
        ['the window loses the focus while 0 is held', 'blur', '', body, {}, false, 'settings'],
        ['0 pressed in the field afterwards types', 'keydown', '0', field, { code: 'Digit0' }, false, 'settings'],
      ];
      for (const [what, type, k, target, init, prevented, page] of steps) {
        if (type === 'blur') await act(async () => window.dispatchEvent(new Event('blur')));
        else expect(await send(type, k, target, init), what).toBe(prevented);
        await flush();
        await vi.waitFor(() => expect(shown(), what).toBe(page), CHUNK);
      }
      field.remove();
    });
  });
});
