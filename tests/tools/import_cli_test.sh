#!/usr/bin/env bash
# zembrix-import as a user runs it: a talkgroup list with a byte-order mark,
# CRLF lines and a bad row goes into a site's group file, the summary counts
# it all, a second import keeps the first file as the .bak, the export goes
# back in without a change, and a radio list goes to the radio file.
set -u
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
tool=$build/zembrix-import

printf '\xef\xbb\xbfDecimal,Hex,Mode,Alpha Tag,Description,Tag,Category,Priority\r\n586,24a,D,Fire Disp,"Fire Dispatch, Main",Fire Dispatch,Tampa Fire,1\r\n161,0a1,DE,,Law Tac,Law Tac,Sheriff,\r\nabc,,A,Bad,,,,\r\n544,220,A,,A description of more than 25 characters,,,\r\n' >"$work/talkgroups.csv"
summary=$("$tool" --system "$work" --site 5 "$work/talkgroups.csv" 2>"$work/errors")
[ "$?" -eq 0 ] || fail "import exit code"
[ "$summary" = "$work/0005Grp.txt: 3 added, 0 updated, 0 unchanged, 1 titles cut to 25 characters, 1 skipped" ] ||
  fail "summary: $summary"
grep -q 'talkgroups.csv line 4: ID "abc" is not one of 0 to 65535, skipped' "$work/errors" || fail "bad row: $(cat "$work/errors")"
grep -q "wrote the colour table $work/ImportColours.txt" "$work/errors" || fail "colour table not told"
grep -q '^Fire=12$' "$work/ImportColours.txt" || fail "colour table"
grep -q '^024a,12,1,"Fire Disp",0,0,0,586,' "$work/0005Grp.txt" || fail "group 586: $(cat "$work/0005Grp.txt")"
grep -q '^00a1,9,100,"Law Tac",' "$work/0005Grp.txt" || fail "encrypted group 161"
grep -q '^0220,7,0,"A description of more tha",' "$work/0005Grp.txt" || fail "cut title"

cp "$work/0005Grp.txt" "$work/first"
printf 'Decimal,Alpha Tag,Priority\n586,Other,7\n700,New one,\n' >"$work/more.csv"
summary=$("$tool" --system "$work" --site 0005 "$work/more.csv" 2>/dev/null)
[ "$summary" = "$work/0005Grp.txt: 1 added, 0 updated, 1 unchanged, 0 titles cut to 25 characters, 0 skipped" ] ||
  fail "merge summary: $summary"
cmp -s "$work/first" "$work/0005Grp.bak" || fail "no .bak of the first file"
grep -q '"Fire Disp"' "$work/0005Grp.txt" || fail "an existing title was replaced"

"$tool" --system "$work" --site 0005 --export "$work/export.csv" || fail "export exit code"
head -1 "$work/export.csv" | grep -qx 'Decimal,Hex,Alpha Tag,Mode,Description,Tag,Category,Priority,Colour,Hits,Last Heard' ||
  fail "export header: $(head -1 "$work/export.csv")"
cp "$work/0005Grp.txt" "$work/before"
summary=$("$tool" --system "$work" --site 0005 --overwrite "$work/export.csv" 2>/dev/null)
[ "$summary" = "$work/0005Grp.txt: 0 added, 0 updated, 4 unchanged, 0 titles cut to 25 characters, 0 skipped" ] ||
  fail "round trip summary: $summary"
cmp -s "$work/before" "$work/0005Grp.txt" || fail "the round trip changed the file"
[ "$("$tool" --system "$work" --site 0005 --export | wc -l)" -eq 5 ] || fail "export to standard output"

printf 'Unit ID,Alias\n1234,Engine 5\n' >"$work/radios.csv"
summary=$("$tool" --system "$work" --site 0005 "$work/radios.csv" 2>/dev/null)
[ "$summary" = "$work/0005Ids.txt: 1 added, 0 updated, 0 unchanged, 0 titles cut to 25 characters, 0 skipped" ] ||
  fail "radio summary: $summary"
grep -q '^04d2,7,0,"Engine 5",' "$work/0005Ids.txt" || fail "radio file"

"$tool" --system "$work" "$work/radios.csv" 2>/dev/null
[ "$?" -eq 2 ] || fail "no --site is a usage error"
"$tool" --system "$work" --site 0005 "$work/missing.csv" 2>"$work/errors"
[ "$?" -eq 1 ] || fail "a missing list ends with code 1"
grep -q "missing.csv: no such file" "$work/errors" || fail "missing list: $(cat "$work/errors")"

[ "$failures" -eq 0 ] && echo "all import checks passed"
exit "$failures"
