// The address check shared by avatars and news posts: an address that could run script or
// change what a link means is kept but made inert by the "unsafe:" prefix.

const SAFE_URL = /^(?!javascript:)(?:[a-z0-9+.-]+:|[^&:/?#]*(?:[/?#]|$))/i;

export function isSafeUrl(url: string): boolean {
  return SAFE_URL.test(url);
}

export function sanitizeUrl(url: string): string {
  return isSafeUrl(url) ? url : `unsafe:${url}`;
}
