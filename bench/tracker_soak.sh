#!/usr/bin/env bash
# A long run of the tracker itself with every event output on, fed live: the
# busy scene's raw audio paced to real time (PACE times real time) on standard
# input (TRACKSLICERAUDIO=-), in a 43x80 pseudo-terminal, with TRACKEVENTS to
# a file, TRACKMQTT to a broker of its own on loopback (where Debian's
# mosquitto is installed) and TRACKWEB with a reader of the page's updates
# connected all along. The tracker's CPU time (all its threads) is sampled
# once a minute of signal. Prints the CPU of each minute and fails when the
# last minutes cost clearly more than the first (the mean of the last five
# over 1.5 times the mean of minutes 2 to 6; the first holds the start-up),
# when the tracker ends early or decodes less than nine tenths of the
# messages sent, or when an output got no events.
# usage: bench/tracker_soak.sh [BUILD [MINUTES]]   (MINUTES at least 11, default 40)
# PACE=N feeds the audio N times faster; KEEP_WORK=1 keeps the run's folder.
set -uo pipefail
build=$(cd "${1:-build}" && pwd)
minutes=${2:-40}
pace=${PACE:-1}
[ "$minutes" -ge 11 ] || { echo "tracker_soak: MINUTES must be at least 11" >&2; exit 2; }
rate=48000
work=$(mktemp -d)
broker_pid= web_reader= runner= subscriber=
cleanup() {
  [ -z "$runner" ] || kill "$runner" 2>/dev/null
  [ -z "$subscriber" ] || kill "$subscriber" 2>/dev/null
  [ -z "$web_reader" ] || kill "$web_reader" 2>/dev/null
  [ -z "$broker_pid" ] || { kill "$broker_pid"; wait "$broker_pid"; } 2>/dev/null
  [ -n "${KEEP_WORK:-}" ] && echo "work kept in $work" || rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

. "$(dirname "$0")/local_broker.sh"

settings=(TRACKEVENTS="$work/events.jsonl")
if [ -x /usr/sbin/mosquitto ] && start_broker; then
  settings+=(TRACKMQTT="127.0.0.1:$broker_port")
  # What the tracker publishes, counted by a subscriber (Debian package mosquitto-clients).
  if command -v mosquitto_sub >/dev/null; then
    (exec mosquitto_sub -h 127.0.0.1 -p "$broker_port" -t '#' >"$work/mqtt" 2>/dev/null) &
    subscriber=$!
  fi
else
  echo "tracker_soak: no local MQTT broker (Debian package mosquitto); TRACKMQTT is left out" >&2
fi
web_port=$((20000 + RANDOM % 40000))
settings+=(TRACKWEB="127.0.0.1:$web_port")
read_web_updates() {  # the page's update stream, read for as long as the tracker runs
  while :; do
    if exec 3<>"/dev/tcp/127.0.0.1/$web_port"; then
      printf 'GET /events HTTP/1.1\r\nHost: 127.0.0.1:%s\r\n\r\n' "$web_port" >&3
      cat <&3 >>"$work/web"
      exec 3<&-
    fi
    sleep 0.05
  done 2>/dev/null
}
read_web_updates &
web_reader=$!

# The audio at PACE times real time, in blocks of a tenth of a second.
cat >"$work/pacer.py" <<'EOS'
import sys, time
rate = float(sys.argv[1])
start = time.monotonic()
sent = 0
while block := sys.stdin.buffer.read(9600):
    wait = start + sent / rate - time.monotonic()
    if wait > 0:
        time.sleep(wait)
    sys.stdout.buffer.write(block)
    sys.stdout.buffer.flush()
    sent += len(block)
EOS
bytes_per_second=$(awk -v r="$rate" -v p="$pace" 'BEGIN { print 2 * r * p }')
signal_seconds=$((minutes * 60 + 30))
printf 'Busy Site\nPLAN=8\nDISPOSITION=abpb\n' >"$work/0005Sys.txt"
cat >"$work/feed.sh" <<EOS
"$build/zembrix-synth" --stream --raw --scene busy --seconds $signal_seconds --rate $rate - 2>/dev/null |
  python3 "$work/pacer.py" $bytes_per_second
EOS
# The keyboard stays open and silent while this end of its pipe is held.
mkfifo "$work/keys"
exec {keys}<>"$work/keys"
(cd "$work" && env TRACKENV= TRACKSCAN=NONE TRACKSCANPORT=None TRACKSLICERAUDIO=- TRACKAUDIORATE=$rate \
  "${settings[@]}" script -qfec \
  "stty rows 43 cols 80; bash '$work/feed.sh' | exec bash -c 'echo \$\$ >\"$work/pid\"; exec \"$build/zembrix\"'" \
  /dev/null <"$work/keys" >"$work/screen" 2>&1) &
runner=$!
pid=
for _ in $(seq 100); do
  pid=$(cat "$work/pid" 2>/dev/null)
  [ -n "$pid" ] && break
  sleep 0.1
done
[ -n "$pid" ] || { echo "tracker_soak: the tracker did not start"; exit 1; }

ticks() { awk '{ print $14 + $15 }' "/proc/$pid/stat" 2>/dev/null; }
per_second=$(getconf CLK_TCK)
minute_wall=$(awk -v p="$pace" 'BEGIN { print 60 / p }')
costs=()
start=$(date +%s.%N)
last=$(ticks)
for minute in $(seq "$minutes"); do
  # Each minute is timed from the start, so the samples do not drift.
  sleep "$(awk -v s="$start" -v m="$minute" -v w="$minute_wall" -v n="$(date +%s.%N)" \
    'BEGIN { d = s + m * w - n; printf "%.3f", (d > 0) ? d : 0 }')"
  now=$(ticks)
  [ -n "$now" ] || { fail "the tracker ended in minute $minute"; break; }
  costs+=("$(awk -v a="$now" -v b="$last" -v t="$per_second" 'BEGIN { printf "%.2f", (a - b) / t }')")
  last=$now
  printf 'tracker_soak: minute %3d: %s s of CPU\n' "$minute" "${costs[-1]}"
done
kill -TERM "$pid" 2>/dev/null
wait "$runner" 2>/dev/null
runner=
exec {keys}>&-

if [ "${#costs[@]}" -eq "$minutes" ]; then
  first=$(printf '%s\n' "${costs[@]:1:5}" | awk '{ s += $1 } END { printf "%.3f", s / NR }')
  final=$(printf '%s\n' "${costs[@]: -5}" | awk '{ s += $1 } END { printf "%.3f", s / NR }')
  printf 'tracker_soak: %s minutes at %s times real time; CPU a minute: %s s in minutes 2 to 6, %s s in the last 5\n' \
    "$minutes" "$pace" "$first" "$final"
  awk -v f="$first" -v l="$final" 'BEGIN { exit !(l > 1.5 * f) }' &&
    fail "the last minutes cost $final s of CPU a minute, the first $first s"
fi
events=$(wc -l <"$work/events.jsonl")
printf 'tracker_soak: %s events in the file, %s web updates' "$events" "$(grep -c '^data: ' "$work/web" 2>/dev/null)"
[ -z "$subscriber" ] || printf ', %s MQTT messages' "$(wc -l <"$work/mqtt")"
echo
[ "$events" -gt 0 ] || fail "no events in the file"
# Two messages a frame, a frame every 288 bits at 9600 bit/s: nearly all of them decoded.
good=$(grep '"decoder_state"' "$work/events.jsonl" | tail -1 | sed -n 's/.*"good_messages":\([0-9]*\).*/\1/p')
sent=$((minutes * 60 * 9600 / 288 * 2))
printf 'tracker_soak: %s messages decoded good, %s sent in the minutes measured\n' "${good:-0}" "$sent"
[ "${good:-0}" -ge $((sent * 9 / 10)) ] || fail "the tracker decoded ${good:-0} good messages of $sent"
grep -q '^data: ' "$work/web" 2>/dev/null || fail "no web updates"
[ -z "$subscriber" ] || [ -s "$work/mqtt" ] || fail "no MQTT messages"

[ "$failures" -eq 0 ] && echo "tracker_soak: all checks passed"
exit $((failures > 0))
