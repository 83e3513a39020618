#!/usr/bin/env bash
# The call history as a user gets it: zembrix-decode --system follows a
# generated scene into the site's Calls.sqlite beside its ID files, which
# passes sqlite3's integrity check, and zembrix-history writes one CSV line a
# call_end event, all of them or those of the last hours; bad options end
# with code 2, a missing history with 1.
set -u
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

repo=$(cd "$(dirname "$0")/../.." && pwd)
mkdir "$work/system"
cp "$repo"/scripts/demo/* "$work/system/"
"$build/zembrix-synth" --scene demo --seconds 60 "$work/demo.wav" 2>/dev/null || fail "synth"
"$build/zembrix-decode" --system "$work/system" --events "$work/events.json" "$work/demo.wav" >/dev/null 2>"$work/summary" ||
  fail "decode: $(cat "$work/summary")"
database="$work/system/0005Calls.sqlite"
[ -f "$database" ] || fail "no $database: $(ls "$work/system")"
[ "$(sqlite3 "$database" 'PRAGMA integrity_check')" = ok ] || fail "integrity"
[ "$(sqlite3 "$database" 'PRAGMA journal_mode')" = wal ] || fail "not in WAL mode"
ended=$(grep -c '"event":"call_end"' "$work/events.json")
affiliations=$(grep -c '"event":"affiliation"' "$work/events.json")
[ "$ended" -gt 5 ] || fail "only $ended calls in the scene"
[ "$(sqlite3 "$database" 'SELECT count(*) FROM affiliations')" = "$affiliations" ] || fail "affiliations"

"$build/zembrix-history" --system "$work/system" --site 0005 --csv >"$work/all.csv" 2>"$work/err" || fail "export: $(cat "$work/err")"
header='start,start_unix_ms,length_ms,channel,kind,target,target_title,callers,caller_titles,digital,emergency,patch,reason,recording'
[ "$(head -1 "$work/all.csv")" = "$header" ] || fail "header: $(head -1 "$work/all.csv")"
[ "$(($(wc -l <"$work/all.csv") - 1))" -eq "$ended" ] || fail "$(wc -l <"$work/all.csv") lines for $ended calls"
grep -q '^20[0-9-]*T[0-9:.]*Z,[0-9]*,[0-9]*,2,group,100,Fire Dispatch,1234,' "$work/all.csv" ||
  fail "no call of group 100 by 1234 on channel 2: $(head -3 "$work/all.csv")"

# The recording was made just now, so its calls are within the last hour; none is within a second of a day ago.
"$build/zembrix-history" --system "$work/system" --site 5 --since 1h --csv >"$work/hour.csv" || fail "--since 1h"
cmp -s "$work/all.csv" "$work/hour.csv" || fail "the last hour is not every call"
sqlite3 "$database" "UPDATE calls SET start_ms = start_ms - 2 * 86400000"
[ "$("$build/zembrix-history" --system "$work/system" --site 0005 --since 1d --csv | wc -l)" -eq 1 ] ||
  fail "calls of two days ago within a day"

while IFS='|' read -r code arguments says; do
  said=$("$build/zembrix-history" $arguments 2>&1 >/dev/null)
  got=$?
  [ "$got" -eq "$code" ] || fail "$arguments: exit $got"
  grep -qF -- "$says" <<<"$said" || fail "$arguments: no '$says' in: $said"
done <<END
2|--system $work/system --site 0005|--csv is the one format
2|--system $work/system --site 0005 --since 24x --csv|--since is a number with s, m, h or d
2|--system $work/system --site 12345 --csv|--site is the site's ID in hexadecimal
1|--system $work/system --site 0006 --csv|0006Calls.sqlite: no call history there
END

# TRACKHISTORY=0 leaves no database.
mkdir "$work/none"
TRACKHISTORY=0 "$build/zembrix-decode" --system "$work/none" "$work/demo.wav" >/dev/null 2>&1
[ ! -e "$work/none/0005Calls.sqlite" ] || fail "TRACKHISTORY=0 made a history"

[ "$failures" -eq 0 ] && echo "ok"
exit $((failures > 0))
