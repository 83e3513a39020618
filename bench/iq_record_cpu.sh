#!/usr/bin/env bash
# CPU the tracker takes on a generated 2.4 MS/s cu8 span with four calls on
# at once (channels 2 to 5, inside the span), played at real speed, headless:
# decoding alone, then decoding with every call recorded from the span
# (TRACKRECORD, opus; FORMAT=wav or flac for another format). Prints per
# cent of one core for each and the difference.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
seconds=${2:-20}
. "$(cd "$(dirname "$0")" && pwd)/process_cpu.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
site=$(( (0x1FA << 19) | (1 << 12) | (1 << 8) | 5 ))
assign() { printf '%07X' $(( (0x3B << 22) | (1 << 21) | ($1 << 15) | $2 )); }
{
  printf '%07X %07X\n' "$site" $((0x0FC40000))
  echo "$(assign 2 100) $(assign 3 201)"
  echo "$(assign 4 305) $(assign 5 406)"
} >words.txt
printf 'Bench Site\nPLAN=8\n   851.0125,1\n   851.1125,2\n   851.1375,3\n   851.1625,4\n   851.1875,5\n' >0005Sys.txt
"$build/zembrix-synth" --iq cu8 --iq-center 851.4 --iq-control 851.0125 --iq-channel 2=851.1125 \
  --iq-channel 3=851.1375 --iq-channel 4=851.1625 --iq-channel 5=851.1875 --iq-level 0.1 --snr 20 \
  --words words.txt --seconds $((seconds + 8)) span.cu8 2>/dev/null

run() {
  env TRACKSCREEN=none TRACKSCAN=NONE TRACKSCANPORT=None TRACKIQ=span.cu8 TRACKIQFORMAT=cu8 TRACKIQRATE=2400000 \
    TRACKIQCENTER=851.4 TRACKCONTROL=851.0125 "$@" "$build/zembrix" 2>tracker.log &
  local pid=$!
  sleep 4
  core_percent "$pid" "$seconds"
  kill -TERM "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}
decoding=$(run)
recording=$(run TRACKRECORD=calls TRACKRECORDFORMAT="${FORMAT:-opus}")
calls=$(find calls -name "*.${FORMAT:-opus}" | wc -l)
awk -v d="$decoding" -v r="$recording" -v s="$seconds" -v c="$calls" 'BEGIN{
  printf "decoding a 2.4 MS/s span: %.2f %% of one core; recording its four calls too: %.2f %% (+%.2f %%) over %d s; %d recordings\n", d, r, r - d, s, c}'
