// Keyboard rules of the page shell and the brand's click counter.
import { PAGE_IDS, type PageId } from './pages';

export type Shortcut = { kind: 'palette' } | { kind: 'page'; page: PageId } | null;

export interface KeyInfo {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  altKey: boolean;
  target: EventTarget | null;
}

const NON_TEXT_INPUTS = new Set([
  'checkbox',
  'radio',
  'range',
  'button',
  'submit',
  'reset',
  'color',
  'file',
  'image',
  'hidden',
]);

/** Whether typing into this element produces text (so number keys belong to it). */
export function isTextEntry(target: EventTarget | null): boolean {
  if (typeof Element === 'undefined' || !(target instanceof Element)) return false;
  const tag = target.tagName;
  if (tag === 'TEXTAREA' || tag === 'SELECT') return true;
  if (tag === 'INPUT') return !NON_TEXT_INPUTS.has((target as HTMLInputElement).type);
  if ((target as HTMLElement).isContentEditable) return true;
  return target.closest('[contenteditable]:not([contenteditable="false"])') !== null;
}

/** Whether a dialog, the palette or the mini-game is open over the page: each is drawn with the role "dialog". */
function modalOpen(): boolean {
  return typeof document !== 'undefined' && document.querySelector('[role="dialog"]') !== null;
}

/**
 * What a key press on the window does: toggle the palette, switch page, or nothing. A number key switches nothing
 * while a modal layer is open: a dialog that cannot be closed must not go with the page behind it.
 */
export function shortcutFor(e: KeyInfo): Shortcut {
  if ((e.ctrlKey || e.metaKey) && e.key.toLowerCase() === 'k') return { kind: 'palette' };
  if (e.ctrlKey || e.metaKey || e.altKey) return null;
  if (isTextEntry(e.target)) return null;
  if (!/^[0-9]$/.test(e.key)) return null;
  if (modalOpen()) return null;
  const n = e.key === '0' ? 10 : Number(e.key);
  return { kind: 'page', page: PAGE_IDS[n - 1] };
}

export interface BrandClicks {
  count: number;
  /** time of the previous click, ms */
  last: number;
}

export const BRAND_CLICK_GAP_MS = 1500;
export const BRAND_CLICKS_FOR_EGG = 7;

/** Counts one click on the brand; `egg` is true on the seventh quick click. */
export function countBrandClick(
  state: BrandClicks,
  now: number,
): { state: BrandClicks; egg: boolean } {
  const count = (now - state.last > BRAND_CLICK_GAP_MS ? 0 : state.count) + 1;
  if (count >= BRAND_CLICKS_FOR_EGG) return { state: { count: 0, last: now }, egg: true };
  return { state: { count, last: now }, egg: false };
}
