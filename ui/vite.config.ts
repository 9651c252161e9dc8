import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';

// Build-time values: set MORVA_MAKER_DOWNLOAD_BASE, MORVA_COMMUNITY_SERVER_ADDRESS and
// MORVA_COMMUNITY_WEBSITE_URL in the environment of `npm run build`; empty or unset keeps the
// defaults of src/lib/config.ts. Only these three are handed to the page.
function buildValue(name: string, kind: 'url' | 'host'): string {
  const value = (process.env[name] ?? '').trim();
  if (value === '') return '';
  if (kind === 'url') {
    let url: URL | undefined;
    try {
      url = new URL(value);
    } catch {
      url = undefined;
    }
    if (!url || (url.protocol !== 'https:' && url.protocol !== 'http:')) {
      throw new Error(`${name} must be an http(s) address, got "${value}"`);
    }
  } else if (!/^[A-Za-z0-9.-]+$/.test(value)) {
    throw new Error(`${name} must be a host name, got "${value}"`);
  }
  return value;
}

export default defineConfig({
  plugins: [react()],
  base: '/',
  define: {
    __MORVA_MAKER_DOWNLOAD_BASE__: JSON.stringify(buildValue('MORVA_MAKER_DOWNLOAD_BASE', 'url')),
    __MORVA_COMMUNITY_SERVER_ADDRESS__: JSON.stringify(
      buildValue('MORVA_COMMUNITY_SERVER_ADDRESS', 'host'),
    ),
    __MORVA_COMMUNITY_WEBSITE_URL__: JSON.stringify(buildValue('MORVA_COMMUNITY_WEBSITE_URL', 'url')),
  },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
  },
  test: {
    environment: 'jsdom',
    include: ['tests/unit/**/*.test.{ts,tsx}'],
    restoreMocks: true,
  },
});
