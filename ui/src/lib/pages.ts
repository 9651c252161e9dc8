// The page ids, in the order of the sidebar, the number keys and the palette.

export const PAGE_IDS = [
  'home',
  'library',
  'discover',
  'server',
  'accounts',
  'team',
  'skin',
  'stats',
  'tuning',
  'settings',
] as const;

export type PageId = (typeof PAGE_IDS)[number];
