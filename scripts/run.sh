#!/usr/bin/env bash
# Starts the tracker built in the given folder. Settings come from TRACKENV,
# else from ./zembrix.env; with neither, a generated demo recording stands in
# for a radio, so the decoder can be seen locking on.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
here=$(cd "$(dirname "$0")/.." && pwd)
if [ ! -t 0 ] || [ ! -t 1 ]; then
  echo "zembrix needs a terminal of at least 43 rows by 80 columns." >&2
  exit 1
fi
if [ -z "${TRACKENV:-}" ] && [ -f "$here/zembrix.env" ]; then
  export TRACKENV="$here/zembrix.env"
fi
if [ -z "${TRACKENV:-}" ] && [ -z "${TRACKSLICERAUDIO:-}" ]; then
  demo="$build/demo.wav"
  # Made again when the generator is newer, so a changed demo scene is what plays.
  if [ ! -f "$demo" ] || [ "$build/zembrix-synth" -nt "$demo" ]; then
    echo "No radio configured: making a demo recording ($demo)..."
    "$build/zembrix-synth" --scene demo --seconds 600 --rate 24000 --snr 14 --dc 0.05 --ppm 80 "$demo"
  fi
  # A receiver model with no port attached: the channel it would follow is marked.
  export TRACKSLICERAUDIO="$demo" TRACKSCAN=AR8000 TRACKSCANPORT=None
  # The demo's system and ID files go to a scratch folder, never among yours,
  # and start afresh each time from the demo's own.
  rm -rf "$build/demo-files"
  mkdir -p "$build/demo-files"
  cp "$here"/scripts/demo/* "$build/demo-files/"
  cd "$build/demo-files"
fi
exec "$build/zembrix"
