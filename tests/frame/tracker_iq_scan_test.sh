#!/usr/bin/env bash
# TRACKSCAN=IQ on a generated span: the follow scene (group 100 talks on
# channel 2, group 201 competes on channel 3, then patch 400 is called on
# channel 5) with each voice channel's own tone, played headless to a file.
# The tones heard in turn show which channel the rules followed, parked is
# exact silence, and a channel outside the span is told once and not followed.
set -u
build=$(cd "$1" && pwd)
doubles=$(cd "$(dirname "$0")/../doubles" && pwd)
. "$doubles/shell_test.sh"
. "$doubles/follow_scene.sh"
skip_unless_installed "" python3
open_work_folder
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

make_follow_scene || { echo "FAIL: zembrix-synth made no scene"; exit 1; }
outside="LCN 5 ($patch) is outside the IQ span: not followed"

# name, IQ rate, centre (MHz), police's priority, the channels heard in turn (0: parked), notice
scenes=(
  "rules 2400000 851.5 20 0,2,5 -"
  "better-police 2400000 851.5 8 0,2,3,5 -"
  "patch-outside 1200000 851.3 20 0,2 outside"
)

play_scene() {
  local name=$1 rate=$2 centre=$3 police_priority=$4
  local folder="$work/$name"
  mkdir -p "$folder"
  cp "$work/0005Sys.txt" "$folder/"
  sed "s/^00c9,10,20,/00c9,10,$police_priority,/" "$work/0005Grp.txt" >"$folder/0005Grp.txt"
  "$build/zembrix-synth" --iq cu8 --scene follow --seconds 0 --iq-rate "$rate" --iq-center "$centre" \
    --iq-control "$control" --iq-channel "2=$fire" --iq-channel "3=$police" --iq-channel "5=$patch" \
    --iq-level 0.15 --snr 20 --iq-ppm 1.5 "$folder/span.cu8" 2>/dev/null || return 1
  (cd "$folder" && TRACKSCREEN=none TRACKSCAN=IQ TRACKSCANPORT=None TRACKIQ=span.cu8 TRACKIQFORMAT=cu8 \
    TRACKIQRATE="$rate" TRACKIQCENTER="$centre" TRACKCONTROL="$control" TRACKIQAUDIO=voice.s16 \
    exec "$build/zembrix" </dev/null >/dev/null 2>screen.txt) &
  helpers+=("$!")
  pids+=("$!")
}

# The runs of one channel's tone, pieces of 0.1 s between two runs (tone
# changing within them) left out: "0,2,5".
heard() { python3 "$doubles/voice_tones.py" "$1" --runs | awk '$1 != "?" {print $1}' | uniq | paste -sd,; }

pids=()
for scene in "${scenes[@]}"; do
  read -r name rate centre police_priority expected notice <<<"$scene"
  play_scene "$name" "$rate" "$centre" "$police_priority" || fail "$name: zembrix-synth made no span"
done
for i in "${!scenes[@]}"; do
  read -r name rate centre police_priority expected notice <<<"${scenes[$i]}"
  folder="$work/$name"
  # A file plays at real speed; once it has ended, the status row says so.
  wait_for 200 grep -q "Status: Ended" "$folder/screen.txt" || fail "$name: the span was not played to its end"
  kill -TERM "${pids[$i]}" 2>/dev/null
  wait "${pids[$i]}"
  [ -s "$folder/voice.s16" ] || { fail "$name: no audio"; continue; }
  got=$(heard "$folder/voice.s16")
  [ "$got" = "$expected" ] || fail "$name: heard channels $got, not $expected"
  # Every sample of the span has its audio: 48 kHz for as long as the span lasts.
  span_s=$(stat -c %s "$folder/span.cu8")
  audio_s=$(stat -c %s "$folder/voice.s16")
  awk -v i="$span_s" -v r="$rate" -v a="$audio_s" 'BEGIN{d = a / 2 / 48000 - i / 2 / r; exit (d < -0.05 || d > 0.05)}' ||
    fail "$name: $((audio_s / 2)) samples of audio for $((span_s / 2)) of IQ at $rate"
  count=$(grep -c "$outside" "$folder/screen.txt")
  if [ "$notice" = outside ]; then
    [ "$count" = 1 ] || fail "$name: the channel outside the span was told $count times"
  else
    [ "$count" = 0 ] || fail "$name: a channel inside the span was told to be outside it"
  fi
done

# Without IQ there is nothing to demodulate: a clear start-up error.
TRACKSCREEN=none TRACKSCAN=IQ TRACKSCANPORT=None "$build/zembrix" </dev/null >/dev/null 2>"$work/no-iq.txt" &&
  fail "TRACKSCAN=IQ without TRACKIQ started"
grep -q "TRACKSCAN=IQ follows the calls inside the IQ input: set TRACKIQ too" "$work/no-iq.txt" ||
  fail "TRACKSCAN=IQ without TRACKIQ: $(cat "$work/no-iq.txt")"

# An output that cannot be opened stops start-up with its reason.
for bad in "/nonexistent/voice.s16|cannot write" "udp:127.0.0.1:0|bad UDP port" "alsa:no-such-card|cannot open playback"; do
  target=${bad%%|*}
  (cd "$work/rules" && TRACKSCREEN=none TRACKSCAN=IQ TRACKSCANPORT=None TRACKIQ=span.cu8 TRACKIQFORMAT=cu8 \
    TRACKIQRATE=2400000 TRACKIQCENTER=851.5 TRACKCONTROL="$control" TRACKIQAUDIO="$target" \
    "$build/zembrix" </dev/null >"$work/bad.txt" 2>&1) && fail "TRACKIQAUDIO=$target started"
  grep -q "TRACKIQAUDIO=$target: ${bad#*|}" "$work/bad.txt" || fail "TRACKIQAUDIO=$target: $(cat "$work/bad.txt")"
done

TRACKSCAN=IQ TRACKSCANPORT=None TRACKIQ="$work/rules/span.cu8" TRACKIQFORMAT=cu8 TRACKIQRATE=2400000 \
  TRACKIQCENTER=851.5 TRACKIQAUDIO=- "$build/zembrix" </dev/null >"$work/bad.txt" 2>&1 &&
  fail "TRACKIQAUDIO=- started with a screen"
grep -q "TRACKIQAUDIO=- would write the audio over the screen: set TRACKSCREEN=none" "$work/bad.txt" ||
  fail "TRACKIQAUDIO=- with a screen: $(cat "$work/bad.txt")"

[ "$failures" -eq 0 ] && echo "TRACKSCAN=IQ followed the calls of the span by the rules"
exit "$failures"
