#!/usr/bin/env bash
# CPU the event outputs add to the tracker: a busy generated 600 s, 48 kHz
# scene read as fast as the tracker takes it (raw audio on standard input,
# TRACKSLICERAUDIO=-) in a 43x80 pseudo-terminal, once with no event output
# and once with each set of settings below. The CPU time is the tracker's
# (user and system, all its threads) from start to end, which it is told once
# the input is read and it idles.
# Each set runs RUNS times (default 5); the median is printed with its
# overhead over the first set. Where Debian's mosquitto is installed, a broker
# of the script's own on a free loopback port takes the TRACKMQTT set; the
# TRACKWEB set has a reader of the page's updates connected all along.
#
# usage: bench/events_cpu.sh [BUILD_DIR] ['LABEL|NAME=value NAME=value' ...]
# The sets given as arguments follow the built-in ones. In a set, @WORK@
# stands for a fresh folder of each run.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
shift || true
seconds=${SECONDS_OF_AUDIO:-600}
runs=${RUNS:-5}

# One line per set: its label, then the settings that differ from no output.
sets=(
  "no event output|"
  "TRACKEVENTS to a file|TRACKEVENTS=@WORK@/events.jsonl"
)

work=$(mktemp -d)
broker_pid=
trap '[ -z "$broker_pid" ] || { kill "$broker_pid"; wait "$broker_pid"; } 2>/dev/null; rm -rf "$work"' EXIT

. "$(dirname "$0")/local_broker.sh"

if [ -x /usr/sbin/mosquitto ]; then
  if start_broker; then
    sets+=("TRACKMQTT to a local broker|TRACKMQTT=127.0.0.1:$broker_port")
  else
    echo "no local MQTT broker could be started; the TRACKMQTT set is left out" >&2
  fi
fi
# The web view with one page open on it: a reader of its updates that comes
# back whenever a run's tracker goes.
web_port=$((20000 + RANDOM % 40000))
read_web_updates() {
  while :; do
    if exec 3<>"/dev/tcp/127.0.0.1/$web_port"; then
      printf 'GET /events HTTP/1.1\r\nHost: 127.0.0.1:%s\r\n\r\n' "$web_port" >&3
      cat <&3 >/dev/null
      exec 3<&-
    fi
    sleep 0.05
  done 2>/dev/null
}
read_web_updates &
web_reader=$!
trap '[ -z "$broker_pid" ] || { kill "$broker_pid"; wait "$broker_pid"; } 2>/dev/null; kill "$web_reader" 2>/dev/null; rm -rf "$work"' EXIT
sets+=("TRACKWEB, one page open|TRACKWEB=127.0.0.1:$web_port")
every="TRACKEVENTS=@WORK@/events.jsonl TRACKWEB=127.0.0.1:$web_port"
[ -z "$broker_pid" ] || every+=" TRACKMQTT=127.0.0.1:$broker_port"
sets+=("every output at once|$every")
sets+=("$@")
"$build/zembrix-synth" --raw --scene busy --seconds "$seconds" --snr 15 "$work/busy.raw" 2>/dev/null
audio_bytes=$(stat -c %s "$work/busy.raw")

# The tracker under bash's time, whose figures come from the kernel's
# nanosecond counts of all its threads, the ones that ended too.
cat >"$work/timed.sh" <<'EOS'
TIMEFORMAT='%3U %3S'
{ time "$1" <"$2" 2>/dev/null; } 2>"$3"
EOS

ticks() {  # pid: user and system clock ticks so far
  awk '{print $14 + $15}' /proc/"$1"/stat 2>/dev/null || echo 0
}

input_read() {  # pid: whether standard input has been read to its end
  local pos
  pos=$(awk '/^pos:/ {print $2}' /proc/"$1"/fdinfo/0 2>/dev/null || echo 0)
  [ "${pos:-0}" -ge "$audio_bytes" ]
}

one_run() {  # settings...: prints the CPU seconds of one run
  local run_dir
  run_dir=$(mktemp -d "$work/run.XXXX")
  # Each run starts from the same files: the site logs affiliations and patches everywhere.
  printf 'Busy Site\nPLAN=8\nDISPOSITION=abpb\n' >"$run_dir/0005Sys.txt"
  local settings=()
  for setting in "$@"; do settings+=("${setting//@WORK@/$run_dir}"); done
  # The keyboard stays open and silent while this end of its pipe is held.
  mkfifo "$run_dir/keys"
  local keys
  exec {keys}<>"$run_dir/keys"
  (cd "$run_dir" && env TRACKENV= TRACKSCAN=NONE TRACKSCANPORT=None TRACKSLICERAUDIO=- \
    ${settings[@]+"${settings[@]}"} script -qfec \
    "stty rows 43 cols 80; echo \$\$ >'$run_dir/pid'; exec bash '$work/timed.sh' '$build/zembrix' '$work/busy.raw' '$run_dir/time'" \
    /dev/null <"$run_dir/keys" >"$run_dir/screen" 2>&1) &
  local runner=$! shell= pid=
  for _ in $(seq 100); do
    shell=$(cat "$run_dir/pid" 2>/dev/null || true)
    [ -n "$shell" ] && pid=$(pgrep -P "$shell" || true)
    [ -n "$pid" ] && break
    sleep 0.1
  done
  [ -n "$pid" ] || { echo "the tracker did not start: $(tr -d "\033" <"$run_dir/screen" | tail -c 300)" >&2; kill "$runner"; exit 1; }
  # Once the input is read, the last samples in the ring are decoded and the
  # tracker idles: its CPU time stops growing.
  while kill -0 "$pid" 2>/dev/null && ! input_read "$pid"; do sleep 0.05; done
  local before after
  after=$(ticks "$pid")
  while :; do
    sleep 0.2
    before=$after
    after=$(ticks "$pid")
    [ "$after" -eq "$before" ] && break
  done
  kill -TERM "$pid" 2>/dev/null || true
  wait "$runner" 2>/dev/null || true
  exec {keys}>&-
  awk '{printf "%.3f\n", $1 + $2}' "$run_dir/time"
}

median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

printf '%s s of busy audio through the tracker, median of %d runs:\n' "$seconds" "$runs"
baseline=
for set in "${sets[@]}"; do
  label=${set%%|*}
  read -r -a settings <<<"${set#*|}"
  times=()
  for _ in $(seq "$runs"); do times+=("$(one_run ${settings[@]+"${settings[@]}"})"); done
  middle=$(printf '%s\n' "${times[@]}" | median)
  [ -n "$baseline" ] || baseline=$middle
  awk -v l="$label" -v m="$middle" -v b="$baseline" -v all="${times[*]}" \
    'BEGIN {printf "  %-28s %6.3f s CPU  %+6.1f %%   (%s)\n", l, m, 100 * (m - b) / b, all}'
done
