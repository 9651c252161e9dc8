import { describe, expect, it } from 'vitest';
import { makerDownloadBase, makerDownloadHost, makerUrl } from '../../src/lib/config';

describe('build-time values', () => {
  it('joins files under the maker download base with one slash', () => {
    expect(makerDownloadBase).toBe('https://dl.morva.art');
    expect(makerDownloadHost).toBe('dl.morva.art');
    for (const file of ['ranks.json', '/ranks.json']) {
      expect(makerUrl(file), file).toBe('https://dl.morva.art/ranks.json');
    }
  });
});
