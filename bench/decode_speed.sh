#!/usr/bin/env bash
# How many times faster than real time zembrix-decode reads a generated 60 s
# recording (48 kHz, 9600 bit/s, 15 dB): the median of five runs, CPU time.
set -euo pipefail
build=${1:-build}
seconds=${SECONDS_OF_AUDIO:-60}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/zembrix-synth" --scene demo --seconds "$seconds" --snr 15 "$work/demo.wav"
best=$(for run in 1 2 3 4 5; do
  /usr/bin/time -f "%U %S" -o "$work/time" "$build/zembrix-decode" "$work/demo.wav" >/dev/null 2>"$work/summary"
  awk '{print $1 + $2}' "$work/time"
done | sort -n | sed -n 3p)
summary=$(cat "$work/summary")
awk -v s="$seconds" -v c="$best" -v m="$summary" \
  'BEGIN{ if (c < 0.01) c = 0.01; printf "%s s of audio in %.2f s of CPU: %.0f times real time (%s)\n", s, c, s / c, m }'
