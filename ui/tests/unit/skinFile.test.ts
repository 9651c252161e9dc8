import { describe, expect, it, vi } from 'vitest';
import { base64Payload, NOT_PNG_TEXT, readSkinFile, UNREADABLE_TEXT } from '../../src/lib/skinFile';

const bytes = Uint8Array.from([0x89, 0x50, 0x4e, 0x47, 0xff, 0x00, 0x10]);
const file = (type: string, name = 'skin.png') => new File([bytes], name, { type });
const sized = (width: number, height: number) => () => Promise.resolve({ width, height });

describe('readSkinFile', () => {
  it.each([
    [64, 64, null],
    [64, 32, null],
    [128, 128, 'Skin muss 64×64 (oder 64×32) sein, dein PNG ist 128×128.'],
    [32, 64, 'Skin muss 64×64 (oder 64×32) sein, dein PNG ist 32×64.'],
    [64, 48, 'Skin muss 64×64 (oder 64×32) sein, dein PNG ist 64×48.'],
  ])('a %i×%i image: %s', async (w, h, error) => {
    const result = await readSkinFile(file('image/png'), sized(w, h));
    if (error === null) {
      expect(result).toEqual({
        ok: true,
        skin: { dataUrl: 'data:image/png;base64,iVBOR/8AEA==', b64: 'iVBOR/8AEA==', name: 'skin.png' },
      });
      expect(Buffer.from((result as { skin: { b64: string } }).skin.b64, 'base64')).toEqual(Buffer.from(bytes));
    } else {
      expect(result).toEqual({ ok: false, error });
    }
  });

  it('checks the type first, then whether the image decodes', async () => {
    const decode = vi.fn(sized(128, 128));
    expect(await readSkinFile(file('image/jpeg', 'a.jpg'), decode)).toEqual({ ok: false, error: NOT_PNG_TEXT });
    expect(await readSkinFile(file(''), decode)).toEqual({ ok: false, error: NOT_PNG_TEXT });
    expect(decode).not.toHaveBeenCalled();
    const broken = () => Promise.reject(new Error('decode failed'));
    expect(await readSkinFile(file('image/png'), broken)).toEqual({ ok: false, error: UNREADABLE_TEXT });
  });

  it('takes the payload after the first comma, or the whole text', () => {
    expect(base64Payload('data:image/png;base64,AAA,BBB')).toBe('AAA,BBB');
    expect(base64Payload('QUJD')).toBe('QUJD');
  });
});
