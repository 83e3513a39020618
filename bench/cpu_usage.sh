#!/usr/bin/env bash
# CPU the tracker takes, idle (nothing attached) and decoding a recording at
# real speed, on a 43x80 pseudo-terminal. Prints per cent of one core.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
seconds=${2:-20}
. "$(cd "$(dirname "$0")" && pwd)/process_cpu.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The tracker saves the demo site's files where it runs: there, not among the caller's.
cd "$work"
"$build/zembrix-synth" --scene demo --seconds $((seconds + 5)) --snr 15 "$work/demo.wav"

measure() {  # label, then environment settings for the tracker
  local label=$1
  shift
  # The keyboard stays open and silent for the whole run.
  sleep $((seconds + 10)) | env "$@" TRACKSCAN=NONE TRACKSCANPORT=None script -qfec \
    "stty rows 43 cols 80; exec $build/zembrix" /dev/null >/dev/null 2>&1 &
  local runner=$!
  sleep 2
  local pid
  pid=$(pgrep -n -f "^$build/zembrix$" || true)
  if [ -z "$pid" ]; then
    echo "$label: the tracker did not start"
    kill "$runner" 2>/dev/null || true
    return
  fi
  local percent
  percent=$(core_percent "$pid" "$seconds")
  kill -TERM "$pid" 2>/dev/null || true
  wait "$runner" 2>/dev/null || true
  echo "$label: $percent % of one core over $seconds s"
}

measure "idle, no slicer" TRACKSLICERPORT=None
measure "decoding a 48 kHz recording at real speed" TRACKSLICERAUDIO="$work/demo.wav"
