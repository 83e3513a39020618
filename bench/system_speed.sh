#!/usr/bin/env bash
# A busy 600 s recording (48 kHz, 9600 bit/s, 15 dB) through the whole path
# of the tracker as fast as it is read: slicer, capture ring, decoder, mask
# hold-back, dispatcher, the followed system with its screen grid, detail log
# and page log, and its files saved at the end (zembrix-decode --system).
# Best of five runs: wall and CPU seconds.
set -euo pipefail
build=${1:-build}
seconds=${SECONDS_OF_AUDIO:-600}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/zembrix-synth" --scene busy --seconds "$seconds" --snr 15 "$work/busy.wav"
best_wall=
best_cpu=
for run in 1 2 3 4 5; do
  # Each run starts from the same files: the site logs affiliations and patches everywhere.
  rm -rf "$work/system"
  mkdir "$work/system"
  printf 'Busy Site\nPLAN=8\nDISPOSITION=abpb\n' >"$work/system/0005Sys.txt"
  /usr/bin/time -f "%e %U %S" -o "$work/time" \
    "$build/zembrix-decode" --system "$work/system" "$work/busy.wav" >/dev/null 2>"$work/summary"
  read -r wall user system <"$work/time"
  cpu=$(awk -v u="$user" -v s="$system" 'BEGIN{print u + s}')
  if [ -z "$best_wall" ] || awk -v a="$wall" -v b="$best_wall" 'BEGIN{exit !(a < b)}'; then best_wall=$wall; fi
  if [ -z "$best_cpu" ] || awk -v a="$cpu" -v b="$best_cpu" 'BEGIN{exit !(a < b)}'; then best_cpu=$cpu; fi
done
printf '%s s of busy audio through the tracker path in %.2f s wall, %.2f s CPU\n' "$seconds" "$best_wall" "$best_cpu"
cat "$work/summary"
