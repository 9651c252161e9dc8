// The fonts the pages draw text in beyond the start page. WebKit matches a font through fontconfig the first time
// it meets a family list at a size and weight, one lookup per name of the list; the names a machine lacks cost one
// to two milliseconds each, so every new size or weight cost a page's first visit 8 to 10 ms. Laid out once after
// the start, hidden, they are matched before a page needs them.

type Family = 'body' | 'mono' | 'monospace';
export type PageFont = readonly [family: Family, size: number, weight: number];

// family, size in px, weight: the text of every page as it opens in the window, less Home's (met at the start)
export const PAGE_FONTS: readonly PageFont[] = [
  ['body', 10, 400],
  ['body', 11.5, 700],
  ['body', 11.5, 800],
  ['body', 12, 400],
  ['body', 12.5, 600],
  ['body', 12.5, 650],
  ['body', 12.5, 700],
  ['body', 13, 400],
  ['body', 13, 600],
  ['body', 13, 800],
  ['body', 13.5, 700],
  ['body', 14, 700],
  ['body', 14, 800],
  ['body', 14.5, 700],
  ['body', 16, 700],
  ['body', 18, 800],
  ['body', 22, 400],
  ['body', 24, 400],
  ['body', 26, 800],
  ['body', 28, 400],
  ['body', 30, 700],
  ['body', 30, 800],
  ['body', 40, 400],
  ['mono', 12, 400],
  ['mono', 13, 400],
  ['mono', 14, 400],
  ['monospace', 13.5, 400],
];

const FAMILY: Record<Family, string> = { body: 'inherit', mono: 'var(--mono)', monospace: 'monospace' };

/** Fonts warmed per step of the work after the start: some 25 ms. */
export const FONTS_PER_STEP = 3;

/** Lays the given fonts out in a hidden box and removes it again. */
export function warmFonts(fonts: readonly PageFont[]): void {
  const box = document.createElement('div');
  box.setAttribute('aria-hidden', 'true');
  box.style.cssText = 'position:fixed;left:0;top:0;width:0;height:0;overflow:hidden;visibility:hidden;pointer-events:none';
  for (const [family, size, weight] of fonts) {
    const span = box.appendChild(document.createElement('span'));
    span.style.fontFamily = FAMILY[family];
    span.style.fontSize = `${size}px`;
    span.style.fontWeight = String(weight);
    span.textContent = 'Ag';
  }
  document.body.appendChild(box);
  // reading a size lays the text out, which matches its fonts
  box.getBoundingClientRect();
  for (const span of box.children) span.getBoundingClientRect();
  box.remove();
}
