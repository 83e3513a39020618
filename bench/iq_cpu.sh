#!/usr/bin/env bash
# CPU the tracker takes decoding the control channel out of a 2.4 MS/s cu8
# span played at real speed (the recorded IQ put 300 kHz off the centre),
# headless. Prints per cent of one core.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
seconds=${2:-20}
here=$(cd "$(dirname "$0")" && pwd)
. "$here/process_cpu.sh"
recording="$here/../../shared/testdata/edacs/dsd-neo/tests/fixtures/iq/edacs.iq"
[ -f "$recording" ] || { echo "skipped: $recording not found"; exit 0; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
python3 "$here/../tests/doubles/iq_span.py" "$recording" span.cu8 50 -300000 48000 $((seconds + 10))
TRACKSCREEN=none TRACKSCAN=NONE TRACKSCANPORT=None TRACKIQ=span.cu8 TRACKIQFORMAT=cu8 TRACKIQRATE=2400000 \
  TRACKIQCENTER=851.675 TRACKCONTROL=851.375 "$build/zembrix" 2>tracker.log &
pid=$!
sleep 3
percent=$(core_percent "$pid" "$seconds")
kill -TERM "$pid" 2>/dev/null || true
wait "$pid" 2>/dev/null || true
echo "decoding 2.4 MS/s IQ at real speed: $percent % of one core over $seconds s"
grep -m1 "IQ control channel" tracker.log || echo "no frequency figure on row 43"
