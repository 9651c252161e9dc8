import { expect, it, vi } from 'vitest';
import { PAGE_FONTS, warmFonts } from '../../src/lib/fontWarmup';

it('lays each font out in the page, hidden, and leaves nothing behind', () => {
  const laidOut: string[] = [];
  vi.spyOn(Element.prototype, 'getBoundingClientRect').mockImplementation(function (this: Element) {
    const el = this as HTMLElement;
    // a size read from a box outside the document lays nothing out
    if (el.tagName === 'SPAN' && el.isConnected && el.parentElement?.style.visibility === 'hidden') {
      laidOut.push(`${el.style.fontFamily}|${el.style.fontSize}|${el.style.fontWeight}`);
    }
    return new DOMRect();
  });
  const before = document.body.innerHTML;
  warmFonts([['body', 12.5, 650], ['mono', 12, 400], ['monospace', 13.5, 400]]);
  expect(laidOut).toEqual(['inherit|12.5px|650', 'var(--mono)|12px|400', 'monospace|13.5px|400']);
  expect(document.body.innerHTML).toBe(before);
  // one entry per font
  expect(new Set(PAGE_FONTS.map((f) => f.join())).size).toBe(PAGE_FONTS.length);
});
