#!/usr/bin/env bash
# Starts the tracker built in the given folder, with the settings of ./zembrix.env
# when that file exists and TRACKENV is not set.
set -euo pipefail
build=${1:-build}
here=$(cd "$(dirname "$0")/.." && pwd)
if [ -z "${TRACKENV:-}" ] && [ -f "$here/zembrix.env" ]; then
  export TRACKENV="$here/zembrix.env"
fi
if [ ! -t 0 ] || [ ! -t 1 ]; then
  echo "zembrix needs a terminal of at least 43 rows by 80 columns." >&2
  exit 1
fi
exec "$build/zembrix"
