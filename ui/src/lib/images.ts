// Addresses of the avatar image service (heads and full-body renders).

export const AVATAR_SERVICE = 'https://mc-heads.net';

/** Head of an account, `size` pixels square. */
export function avatarUrl(uuid: string, size: number): string {
  return `${AVATAR_SERVICE}/avatar/${encodeURIComponent(uuid)}/${size}`;
}

/** Full-body render by user name or account id. */
export function bodyUrl(nameOrUuid: string): string {
  return `${AVATAR_SERVICE}/body/${encodeURIComponent(nameOrUuid)}/300`;
}
