#!/usr/bin/env bash
# Usage: check-site-url.sh ADDRESS
# Exits 0 when ADDRESS may be built into a launcher handed to players: an https
# base address (scheme, host, optional port; no path, no trailing slash, since
# the launcher appends "/api/..." to it). Otherwise explains why and exits 1.
set -u
url=${1-}
host='([A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?)(\.[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?)*'
refuse() {
  printf 'packaging refused: EMBERFOLD_SITE_URL is "%s": %s\n' "$url" "$1" >&2
  printf 'Configure the release with -DEMBERFOLD_SITE_URL=https://<site host> (the development site address is for development builds only).\n' >&2
  exit 1
}
if [[ $url != https://* ]]; then
  refuse 'a package for players must use an https:// address'
fi
if ! [[ $url =~ ^https://${host}(:[0-9]{1,5})?$ ]]; then
  refuse 'expected https://host or https://host:port, with no path and no trailing slash'
fi
exit 0
