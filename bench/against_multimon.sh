#!/usr/bin/env bash
# zembrix-decode against Debian's multimon-ng (-a FSK9600 -t raw) on the same
# generated 600 s of 22.05 kHz audio: CPU seconds of each, the median of five
# runs, and how many times faster zembrix-decode is.
set -euo pipefail
build=${1:-build}
seconds=${SECONDS_OF_AUDIO:-600}
if ! command -v multimon-ng >/dev/null; then
  apt-get install -y multimon-ng >/dev/null 2>&1 || { apt-get update >/dev/null && apt-get install -y multimon-ng >/dev/null; }
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/zembrix-synth" --scene demo --seconds "$seconds" --snr 15 --rate 22050 --raw "$work/demo.raw"

median_cpu() {  # the command and its arguments; the audio comes on standard input
  for run in 1 2 3 4 5; do
    /usr/bin/time -f "%U %S" -o "$work/time" "$@" <"$work/demo.raw" >/dev/null 2>&1
    awk '{print $1 + $2}' "$work/time"
  done | sort -n | sed -n 3p
}

ours=$(median_cpu "$build/zembrix-decode" --rate 22050 -)
theirs=$(median_cpu multimon-ng -q -a FSK9600 -t raw -)
awk -v s="$seconds" -v o="$ours" -v t="$theirs" 'BEGIN{
  if (o < 0.01) o = 0.01
  printf "%s s of 22.05 kHz audio: zembrix-decode %.2f s of CPU, multimon-ng %.2f s: zembrix-decode %.2f times as fast\n", s, o, t, t / o }'
