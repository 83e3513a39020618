#!/usr/bin/env bash
# A day of a busy site: the busy scene streamed for SECONDS of signal (default
# 86400) through the whole decoding path of the tracker as fast as it is read
# (zembrix-decode --system from a pipe, so the system's clock is the
# recording's), with its memory sampled meanwhile. Checks and prints:
# - resident memory (VmRSS, VmHWM) after the first 24th of the run and at the
#   end: the end may be at most 10 % + 2 MiB over the start;
# - the decoder's CPU per hour of signal, from the CPU it took and the input it
#   had read: in the 21st to 23rd 24ths of the input at most 1.5 times what it
#   was in the 2nd to 4th; compared when those take 2 s of CPU or more (a run
#   of 4 hours or longer on this machine), else only printed;
# - every frame sent decoded, every message good and handled by the dispatcher;
# - the page log grown by exactly what the scene logs in as many passes, every
#   line well-formed, its times running from the start to the recording's end;
# - the detail log on the final screen: lines of the end of the page log;
# - the ID files whole: the IDs the scene used, and read back unchanged.
# Exits 1 when a check fails.
# usage: bench/soak.sh [BUILD [SECONDS]]
set -uo pipefail
build=${1:-build}
seconds=${2:-86400}
rate=48000
bitrate=9600
work=$(mktemp -d)
trap 'kill "${synth_pid:-}" "${decode_pid:-}" 2>/dev/null; rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
field() { sed -n "s/.*$2 \([0-9]*\).*/\1/p" <<<"$1"; }

# A fresh folder with the site's system file: affiliations and patches logged
# to the detail log and the page log both.
new_system() {
  mkdir -p "$1"
  printf 'Busy Site\nPLAN=8\nDISPOSITION=abpb\n' >"$1/0005Sys.txt"
}

decode_scene() {  # folder, scene, seconds; the summary lines on standard output
  "$build/zembrix-synth" --stream --scene "$2" --seconds "$3" --rate "$rate" - 2>/dev/null |
    "$build/zembrix-decode" --rate "$rate" --system "$1" - 2>&1 >/dev/null
}

ids_of() {  # an ID file: its IDs, one a line, in order
  awk -F, '!/^;/ { print $1 }' "$1"
}

page_lines() {  # a page log: lines in all, lines of affiliations
  echo "$(wc -l <"$1") $(grep -c 'Af->' "$1")"
}

# References: one and two passes of the scene tell what a pass logs, and ten
# passes which IDs the scene uses.
pass_frames=$(( $("$build/zembrix-synth" --stream --scene busy --seconds 0 --rate 8000 - 2>&1 >/dev/null |
  sed -n 's/.* \([0-9]*\) frames.*/\1/p') - 2 ))
pass_seconds=$(awk -v f="$pass_frames" -v b="$bitrate" 'BEGIN { print f * 288 / b }')
for passes in 1 2 10; do
  new_system "$work/ref$passes"
  decode_scene "$work/ref$passes" busy "$(awk -v p="$passes" -v s="$pass_seconds" 'BEGIN { print p * s }')" >/dev/null
done
read -r lines1 affiliations1 <<<"$(page_lines "$work/ref1/0005Page.txt")"
read -r lines2 affiliations2 <<<"$(page_lines "$work/ref2/0005Page.txt")"

# The run itself, its memory sampled twice a second.
new_system "$work/day"
mkfifo "$work/audio"
start_time=$(date +%s)
start_wall=$(date +%s.%N)
"$build/zembrix-synth" --stream --scene busy --seconds "$seconds" --rate "$rate" - >"$work/audio" 2>"$work/synth.err" &
synth_pid=$!
"$build/zembrix-decode" --rate "$rate" --system "$work/day" --screen "$work/screen.txt" - <"$work/audio" \
  >/dev/null 2>"$work/decode.err" &
decode_pid=$!
start_bytes=$((seconds * rate * 2 / 24))
start_rss= start_hwm= end_rss= end_hwm=
# The decoder's CPU ticks and the bytes it had read so far, one line a sample.
: >"$work/cpu"
while status=$(cat "/proc/$decode_pid/status" 2>/dev/null); do
  cpu_ticks=$(awk '{ print $14 + $15 }' "/proc/$decode_pid/stat" 2>/dev/null)
  read_bytes=$(awk '/^rchar:/ { print $2 }' "/proc/$decode_pid/io" 2>/dev/null)
  [ -n "$cpu_ticks" ] && [ -n "$read_bytes" ] && echo "$cpu_ticks $read_bytes" >>"$work/cpu"
  rss=$(awk '/^VmRSS:/ { print $2 }' <<<"$status")
  hwm=$(awk '/^VmHWM:/ { print $2 }' <<<"$status")
  [ -n "$rss" ] || break  # a process that is ending keeps no memory
  end_rss=$rss end_hwm=$hwm
  if [ -z "$start_rss" ]; then
    written=$(awk '/^wchar:/ { print $2 }' "/proc/$synth_pid/io" 2>/dev/null || echo "$start_bytes")
    [ "${written:-0}" -ge "$start_bytes" ] && start_rss=$rss start_hwm=$hwm
  fi
  sleep 0.5
done
wait "$synth_pid" || fail "zembrix-synth ended with $?: $(cat "$work/synth.err")"
wait "$decode_pid" || fail "zembrix-decode ended with $?: $(cat "$work/decode.err")"
wall=$(awk -v a="$start_wall" -v b="$(date +%s.%N)" 'BEGIN { printf "%.0f", b - a }')

printf 'soak: %s s of the busy scene (%s Hz) in %s s of wall time\n' "$seconds" "$rate" "$wall"
printf 'soak: resident memory after the first %s s: %s kB (peak %s kB); at the end: %s kB (peak %s kB)\n' \
  "$((seconds / 24))" "${start_rss:-?}" "${start_hwm:-?}" "${end_rss:-?}" "${end_hwm:-?}"
if [ -z "$start_rss" ] || [ -z "$end_rss" ]; then
  fail "memory was not sampled"
else
  allowed=$((start_rss * 110 / 100 + 2048))
  [ "$end_rss" -le "$allowed" ] || fail "resident memory grew from $start_rss kB to $end_rss kB"
  allowed=$((start_hwm * 110 / 100 + 2048))
  [ "$end_hwm" -le "$allowed" ] || fail "peak memory grew from $start_hwm kB to $end_hwm kB"
fi

# CPU per hour of signal from the first sample past the 2nd 24th of the input
# to the first past the 4th, and from the 20th to the 23rd (or the last sample).
read -r early late early_cpu <<<"$(awk -v part="$start_bytes" -v tck="$(getconf CLK_TCK)" -v hour=$((rate * 2 * 3600)) '
  function first_past(parts,   i) { for (i = 1; i <= n; i++) if (bytes[i] >= parts * part) return i; return n }
  function per_hour(a, b) { return bytes[b] > bytes[a] ? (ticks[b] - ticks[a]) / tck / (bytes[b] - bytes[a]) * hour : -1 }
  { ticks[++n] = $1; bytes[n] = $2 }
  END {
    a = first_past(1); b = first_past(4); c = first_past(20); d = first_past(23)
    printf "%.3f %.3f %.2f\n", per_hour(a, b), per_hour(c, d), (ticks[b] - ticks[a]) / tck
  }' "$work/cpu")"
printf 'soak: decoder CPU per hour of signal: %s s in the 2nd to 4th 24ths of the run, %s s in the 21st to 23rd\n' \
  "$early" "$late"
if awk -v c="$early_cpu" 'BEGIN { exit !(c < 2) }'; then
  echo "soak: ($early_cpu s of CPU in the 2nd to 4th 24ths, too little to compare; compared in runs of 4 hours or more)"
elif awk -v l="$late" 'BEGIN { exit !(l <= 0) }'; then
  fail "the decoder's CPU was not sampled in the 21st to 23rd 24ths ($(wc -l <"$work/cpu") samples)"
else
  awk -v e="$early" -v l="$late" 'BEGIN { exit !(l > 1.5 * e) }' &&
    fail "the decoder's CPU per hour of signal grew from $early s to $late s"
fi

# Nothing lost: every frame sent decoded, every message good and dispatched.
sent=$(sed -n 's/.* \([0-9]*\) frames.*/\1/p' "$work/synth.err")
summary=$(grep '^frames ' "$work/decode.err")
system=$(grep '^system ' "$work/decode.err")
printf 'soak: %s frames sent; %s; messages handled %s\n' "$sent" "$summary" "$(field "$system" "messages handled")"
[ "$(field "$summary" frames)" = "$sent" ] || fail "frames: $sent sent, $summary"
[ "$(field "$summary" good)" = "$((2 * sent))" ] || fail "good messages: $((2 * sent)) sent, $summary"
[ "$(field "$summary" bad)" = 0 ] && [ "$(field "$summary" lost)" = 0 ] || fail "$summary"
[ "$(field "$system" "messages handled")" = "$((2 * sent))" ] || fail "handled: $((2 * sent)) sent, $system"

# The page log: each pass after the first logs the same lines again.
page="$work/day/0005Page.txt"
passes=$(( (sent - 2) / pass_frames ))
read -r lines affiliations <<<"$(page_lines "$page")"
printf 'soak: page log %s lines (%s affiliations), %s bytes, for %s passes of the scene\n' \
  "$lines" "$affiliations" "$(wc -c <"$page")" "$passes"
if [ $(( (sent - 2) % pass_frames )) -eq 0 ]; then
  [ "$lines" -eq $((lines1 + (lines2 - lines1) * (passes - 1))) ] || fail "page log: $lines lines"
  [ "$affiliations" -eq $((affiliations1 + (affiliations2 - affiliations1) * (passes - 1))) ] ||
    fail "page log: $affiliations affiliations"
fi
well_formed='^[A-Z][a-z]{2} [ 123][0-9] [0-2][0-9]:[0-5][0-9]:[0-5][0-9]  .*[^ ]'
bad_lines=$(grep -cvE "$well_formed" "$page")
[ "$bad_lines" -eq 0 ] || fail "page log: $bad_lines bad lines, first: $(grep -vE "$well_formed" "$page" | head -1)"
# Times never go back (but at a new year), and run over the recording's length.
backwards=$(awk '{ split($3, t, ":"); now = (index("JanFebMarAprMayJunJulAugSepOctNovDec", $1) * 31 + $2) * 86400 + t[1] * 3600 + t[2] * 60 + t[3]
                   if (NR > 1 && now < last && !($1 == "Jan" && month == "Dec")) n++; last = now; month = $1 }
                 END { print n + 0 }' "$page")
[ "$backwards" -eq 0 ] || fail "page log: time goes back $backwards times"
first_stamp=$(date -d "$(head -1 "$page" | cut -c1-15)" +%s)
last_stamp=$(date -d "$(tail -1 "$page" | cut -c1-15)" +%s)
[ "$last_stamp" -lt "$first_stamp" ] && last_stamp=$(date -d "$(tail -1 "$page" | cut -c1-15) next year" +%s)
span=$((last_stamp - first_stamp))
printf 'soak: page log times from %s to %s (%s s after the start)\n' "$(head -1 "$page" | cut -c1-15)" \
  "$(tail -1 "$page" | cut -c1-15)" "$((last_stamp - start_time))"
[ $((last_stamp - start_time - seconds)) -ge -5 ] && [ $((last_stamp - start_time - seconds)) -le 5 ] ||
  fail "page log ends $((last_stamp - start_time)) s after the start, not $seconds"
[ "$span" -ge $((seconds - 10)) ] || fail "page log spans $span s"

# The detail log: the window under its rule holds, newest first, lines of the
# end of the page log, the newest being the page log's last.
awk '/ Detail Log /{ on = 1; next } on && /^-+ .* -+ *$/ { exit } on && NF' "$work/screen.txt" >"$work/detail"
tail -200 "$page" | awk '{ time = $3; $1 = $2 = $3 = ""; sub(/^ +/, ""); sub(/ +$/, ""); print time " " $0 }' \
  >"$work/page_tail"
detail_lines=$(wc -l <"$work/detail")
printf 'soak: detail log %s lines, newest: %s\n' "$detail_lines" "$(head -1 "$work/detail" | sed 's/  */ /g')"
[ "$detail_lines" -ge 2 ] || fail "detail log: $detail_lines lines"
unmatched=$(awk 'NR == FNR { page[++n] = $0; next }
                 { time = $1; $1 = ""; sub(/^ +/, ""); sub(/ +$/, ""); found = 0
                   for (i = 1; i <= n; i++) if (index(page[i], time " " $0) == 1) found = 1
                   if (!found) print }' "$work/page_tail" "$work/detail" | wc -l)
[ "$unmatched" -eq 0 ] || fail "detail log: $unmatched lines not in the page log"
[ "$(head -1 "$work/detail" | cut -c1-8)" = "$(tail -1 "$page" | cut -c8-15)" ] ||
  fail "detail log's newest line is not of the page log's last second"

# The ID files: whole, the scene's IDs, and read back as written.
for file in Grp Ids Ptch; do
  day_file="$work/day/0005$file.txt"
  head -1 "$day_file" | grep -qx ';VER=3' || fail "$file: no version line"
  malformed=$(awk -F, '!/^;/ && (NF != 11 || $1 !~ /^[0-9a-f][0-9a-f][0-9a-f][0-9a-f]$/ || $4 !~ /^".*"$/)' \
    "$day_file" | wc -l)
  [ "$malformed" -eq 0 ] || fail "$file: $malformed malformed lines"
  cmp -s <(ids_of "$day_file") <(ids_of "$work/ref10/0005$file.txt") ||
    fail "$file: IDs differ from the scene's ($(ids_of "$day_file" | wc -l) against $(ids_of "$work/ref10/0005$file.txt" | wc -l))"
  newest=0
  for heard in $(awk -F, '!/^;/ { print $5 }' "$day_file"); do
    [ $((16#$heard)) -gt "$newest" ] && newest=$((16#$heard))
  done
  [ $((newest - start_time - seconds)) -le 5 ] && [ $((newest - start_time - seconds)) -ge -5 ] ||
    fail "$file: last heard $((newest - start_time)) s after the start, not $seconds"
  cp "$day_file" "$work/$file.before"
done
# A site heard without calls: the system reads its files and writes them back unchanged.
readback=$(decode_scene "$work/day" site 1 | grep '^system ')
[ "$(field "$readback" groups)" = "$(field "$system" groups)" ] &&
  [ "$(field "$readback" radios)" = "$(field "$system" radios)" ] &&
  [ "$(field "$readback" patches)" = "$(field "$system" patches)" ] || fail "read back: $readback after $system"
for file in Grp Ids Ptch; do
  cmp -s "$work/$file.before" "$work/day/0005$file.txt" || fail "$file changed when read back and saved"
done
printf 'soak: ID files: %s groups, %s radios, %s patches\n' "$(field "$system" groups)" \
  "$(field "$system" radios)" "$(field "$system" patches)"

[ "$failures" -eq 0 ] && echo "soak: all checks passed"
exit $((failures > 0))
