// Click and hover sounds, synthesized with Web Audio; no context exists while sounds are off.
import { STORAGE_KEYS, readText, writeText } from './storage';

let enabled = readText(STORAGE_KEYS.sound) !== 'off';
let context: AudioContext | null = null;
let contextFailed = false;
let installed = false;

export function soundsEnabled(): boolean {
  return enabled;
}

export function setSoundsEnabled(on: boolean): void {
  enabled = on;
  writeText(STORAGE_KEYS.sound, on ? 'on' : 'off');
}

type AudioContextCtor = new () => AudioContext;

function audio(): AudioContext | null {
  if (!context && !contextFailed) {
    const w = window as unknown as {
      AudioContext?: AudioContextCtor;
      webkitAudioContext?: AudioContextCtor;
    };
    const Ctor = w.AudioContext ?? w.webkitAudioContext;
    try {
      if (!Ctor) throw new Error('no Web Audio');
      context = new Ctor();
    } catch {
      contextFailed = true;
      return null;
    }
  }
  if (context && context.state === 'suspended') context.resume().catch(() => undefined);
  return context;
}

function tone(freq: number, duration: number, peak: number, wave: OscillatorType = 'sine'): void {
  if (!enabled) return;
  const ctx = audio();
  if (!ctx) return;
  try {
    const t = ctx.currentTime;
    const osc = ctx.createOscillator();
    const gain = ctx.createGain();
    osc.type = wave;
    osc.frequency.value = freq;
    gain.gain.setValueAtTime(0.0001, t);
    gain.gain.linearRampToValueAtTime(peak, t + 0.006);
    gain.gain.exponentialRampToValueAtTime(0.0001, t + duration);
    osc.connect(gain);
    gain.connect(ctx.destination);
    osc.start(t);
    osc.stop(t + duration + 0.02);
  } catch {
    // a sound that cannot be built stays silent
  }
}

export function playClick(): void {
  tone(430, 0.085, 0.06, 'triangle');
  tone(640, 0.06, 0.035, 'sine');
}

export function playHover(): void {
  tone(720, 0.045, 0.022, 'sine');
}

const INTERACTIVE =
  "button, a, [role='button'], .btn, .clickable, .recent-card, .preset-card, .loader-tab, " +
  ".version-row, .news-row button, .sidebar-item, .nav-item, .tab, label.checkbox, " +
  "input[type='checkbox'], input[type='range']";

/** The nearest interactive element an event belongs to, if any. */
function belongsTo(target: EventTarget | null): Element | null {
  return target instanceof Element ? target.closest(INTERACTIVE) : null;
}

/** The enabled interactive element an event belongs to, if any. */
function interactiveOf(target: EventTarget | null): Element | null {
  const el = belongsTo(target);
  if (!el) return null;
  if ((el as HTMLButtonElement).disabled === true || el.classList.contains('disabled')) return null;
  return el;
}

/** Adds the document listeners that play the click and hover sounds; once per page. */
export function installInterfaceSounds(): void {
  if (installed) return;
  installed = true;
  let hovered: Element | null = null;
  document.addEventListener(
    'pointerdown',
    (e) => {
      if (interactiveOf(e.target)) playClick();
    },
    true,
  );
  document.addEventListener(
    'pointerover',
    (e) => {
      const el = interactiveOf(e.target);
      if (el && el !== hovered) {
        hovered = el;
        playHover();
      }
    },
    true,
  );
  document.addEventListener('pointerout', (e) => {
    if (hovered && belongsTo(e.target) === hovered) hovered = null;
  });
}
