// Values fixed when the page is built (see vite.config.ts), with their defaults.

declare const __MORVA_MAKER_DOWNLOAD_BASE__: string;
declare const __MORVA_COMMUNITY_SERVER_ADDRESS__: string;
declare const __MORVA_COMMUNITY_WEBSITE_URL__: string;

function orDefault(value: string | undefined, fallback: string): string {
  const v = (value ?? '').trim();
  return v === '' ? fallback : v;
}

/** The launcher's own version, as the sidebar and the update check show it. */
export const launcherVersion = '0.17.3';

/** Base address of the maker's download server, without a trailing slash. */
export const makerDownloadBase = orDefault(
  typeof __MORVA_MAKER_DOWNLOAD_BASE__ === 'string' ? __MORVA_MAKER_DOWNLOAD_BASE__ : undefined,
  'https://dl.morva.art',
).replace(/\/+$/, '');

/** Host (with port, if any) of the maker's download server; ends the catalogue User-Agent. */
export const makerDownloadHost = new URL(makerDownloadBase).host;

/** The community game server that the page joins and polls. */
export const communityServerAddress = orDefault(
  typeof __MORVA_COMMUNITY_SERVER_ADDRESS__ === 'string'
    ? __MORVA_COMMUNITY_SERVER_ADDRESS__
    : undefined,
  'play.morva.art',
);

export const communityServerPort = 25565;

export const communityWebsiteUrl = orDefault(
  typeof __MORVA_COMMUNITY_WEBSITE_URL__ === 'string' ? __MORVA_COMMUNITY_WEBSITE_URL__ : undefined,
  'https://morva.art',
);

/** Address of a file on the maker's download server, e.g. makerUrl('ranks.json'). */
export function makerUrl(file: string): string {
  return `${makerDownloadBase}/${file.replace(/^\/+/, '')}`;
}
