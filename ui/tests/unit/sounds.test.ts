import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

type Sounds = typeof import('../../src/lib/sounds');

/** Counts contexts and tones; stands in for the Web Audio interface. */
class FakeAudioContext {
  static created = 0;
  static tones: number[] = [];
  state = 'running';
  currentTime = 0;
  destination = {};
  constructor() {
    FakeAudioContext.created += 1;
  }
  resume() {
    return Promise.resolve();
  }
  createOscillator() {
    const osc = {
      type: 'sine',
      frequency: { value: 0 },
      connect: () => undefined,
      start: () => FakeAudioContext.tones.push(osc.frequency.value),
      stop: () => undefined,
    };
    return osc;
  }
  createGain() {
    const param = { setValueAtTime() {}, linearRampToValueAtTime() {}, exponentialRampToValueAtTime() {} };
    return { gain: param, connect: () => undefined };
  }
}

/** Loads the sound module afresh with `stored` under "morva-sound", as at page load. */
async function load(stored: string | null): Promise<Sounds> {
  vi.resetModules();
  localStorage.clear();
  if (stored !== null) localStorage.setItem('morva-sound', stored);
  return import('../../src/lib/sounds');
}

const fire = (target: Element, type: string) =>
  target.dispatchEvent(new MouseEvent(type, { bubbles: true, cancelable: true }));

beforeEach(() => {
  FakeAudioContext.created = 0;
  FakeAudioContext.tones = [];
  vi.stubGlobal('AudioContext', FakeAudioContext);
});
afterEach(() => {
  vi.unstubAllGlobals();
  document.body.innerHTML = '';
});

describe('sound preference', () => {
  it('is on unless "off" is stored', async () => {
    const rows: Array<[string | null, boolean]> = [
      [null, true],
      ['on', true],
      ['aus', true],
      ['off', false],
    ];
    for (const [stored, on] of rows) expect((await load(stored)).soundsEnabled(), String(stored)).toBe(on);
  });

  it('creates no audio context while sounds are off', async () => {
    const sounds = await load('off');
    sounds.playClick();
    sounds.playHover();
    expect(FakeAudioContext.created).toBe(0);

    sounds.setSoundsEnabled(true);
    expect(localStorage.getItem('morva-sound')).toBe('on');
    sounds.playClick();
    sounds.playClick();
    expect(FakeAudioContext.created).toBe(1);
    expect(FakeAudioContext.tones).toEqual([430, 640, 430, 640]);
  });

  it('stays silent when no audio context can be made', async () => {
    vi.stubGlobal('AudioContext', undefined);
    const sounds = await load(null);
    expect(() => sounds.playClick()).not.toThrow();
  });
});

describe('interface sounds', () => {
  it('plays on enabled interactive elements and again after moving onto a child', async () => {
    const sounds = await load(null);
    sounds.installInterfaceSounds();
    sounds.installInterfaceSounds(); // a second call adds no listeners
    document.body.innerHTML = `
      <button id="play"><span id="text">Spielen</span><i id="icon">▶</i></button>
      <button id="off" disabled>Aus</button>
      <div id="faded" class="btn disabled">Weg</div>
      <p id="plain">Text</p>`;
    const $ = (id: string) => document.getElementById(id)!;

    fire($('text'), 'pointerover');
    fire($('icon'), 'pointerover'); // same button, still remembered
    expect(FakeAudioContext.tones).toEqual([720]);
    fire($('text'), 'pointerout');
    fire($('icon'), 'pointerover');
    expect(FakeAudioContext.tones).toEqual([720, 720]);

    FakeAudioContext.tones = [];
    for (const id of ['off', 'faded', 'plain']) {
      fire($(id), 'pointerover');
      fire($(id), 'pointerdown');
    }
    expect(FakeAudioContext.tones).toEqual([]);

    fire($('icon'), 'pointerdown');
    expect(FakeAudioContext.tones).toEqual([430, 640]);

    sounds.setSoundsEnabled(false);
    fire($('icon'), 'pointerdown');
    expect(FakeAudioContext.tones).toEqual([430, 640]);
  });
});
