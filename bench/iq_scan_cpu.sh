#!/usr/bin/env bash
# CPU the tracker takes on a 2.4 MS/s cu8 span played at real speed,
# headless, decoding the control channel and following its calls with
# TRACKSCAN=IQ (one voice channel demodulated and written to a file all the
# time): the follow scene, played over and over. Prints per cent of one core.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
seconds=${2:-20}
here=$(cd "$(dirname "$0")" && pwd)
. "$here/process_cpu.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$here/../tests/doubles/follow_scene.sh"
make_follow_scene
cd "$work"
"$build/zembrix-synth" --iq cu8 --scene follow --seconds $((seconds + 5)) --iq-center 851.5 --iq-control "$control" \
  --iq-channel "2=$fire" --iq-channel "3=$police" --iq-channel "5=$patch" --iq-level 0.15 --snr 20 span.cu8 2>/dev/null
TRACKSCREEN=none TRACKSCAN=IQ TRACKSCANPORT=None TRACKIQ=span.cu8 TRACKIQFORMAT=cu8 TRACKIQRATE=2400000 \
  TRACKIQCENTER=851.5 TRACKCONTROL="$control" TRACKIQAUDIO=voice.s16 "$build/zembrix" </dev/null 2>tracker.log &
pid=$!
sleep 3
percent=$(core_percent "$pid" "$seconds")
kill -TERM "$pid" 2>/dev/null || true
wait "$pid" 2>/dev/null || true
echo "decoding 2.4 MS/s IQ and following its calls at real speed: $percent % of one core over $seconds s"
python3 "$here/../tests/doubles/voice_tones.py" voice.s16 --runs | awk '$1 != "0" && $1 != "?"' | head -3
