// Outside addresses of the Accounts and Skin pages: image services and skin websites.
import { AVATAR_SERVICE } from './images';

/** Serves an account's raw skin texture, with cross-origin use allowed. */
export const SKIN_TEXTURE_SERVICE = 'https://crafatar.com';

/** 64-pixel head without the hat layer. */
export function headUrl(uuid: string): string {
  return `${AVATAR_SERVICE}/avatar/${encodeURIComponent(uuid)}/64/nohelm`;
}

export function skinTextureUrl(uuid: string): string {
  return `${SKIN_TEXTURE_SERVICE}/skins/${encodeURIComponent(uuid)}`;
}

/** Two skin galleries and the skin list of a player-profile site. */
export const SKIN_SITES = [
  'https://www.minecraftskins.com/',
  'https://www.planetminecraft.com/skins/',
  'https://namemc.com/minecraft-skins',
] as const;

/** A link's text: the address without its scheme. */
export function siteLabel(url: string): string {
  return url.replace(/^[a-z]+:\/\//i, '');
}
