#!/usr/bin/env bash
# The first site confirmed while the ID form is open, as a user meets it: the
# tracker in a terminal of 80x43 (tmux) reads raw audio on standard input from
# a pipe that brings site 5 only once the form of group 0x0064 is open on the
# start-up placeholder. The form closes with a notice on row 43, Enter then
# stores nothing, and site 5's group file keeps its title after Q Q.
set -u
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")/../.." && pwd)
. "$here/tests/doubles/terminal.sh"
open_terminal site-change-form

# The OPTIONS= line redraws the help bar while the site's file is read.
printf 'Site Five\nMAP=00000000\nOPTIONS=NVDf\n' >"$work/0005Sys.txt"
printf ';VER=3\n0064,10,10,"Fire Dispatch",0,0,0\n' >"$work/0005Grp.txt"
for _ in 1 2 3 4 5 6; do printf '0FD01105 0FC40000\n0FC40000 0FC40000\n'; done >"$work/site.words"
"$build/zembrix-synth" --raw --words "$work/site.words" "$work/site.raw" 2>/dev/null || {
  echo "FAIL: zembrix-synth could not make the site's audio"
  exit 1
}
mkfifo "$work/audio"
tracker_folders+=("$session:$work")
new_terminal "$session" "$work" \
  "env TRACKENV= TRACKSLICERAUDIO=- TRACKSCAN=NONE TRACKSCANPORT=None '$build/zembrix' <'$work/audio' \
    2>'$work/stderr'; echo \"exit \$?\" >'$work/exit'; sleep 60"
# Held open, so the audio goes on until the site is sent.
exec 3>"$work/audio"
at_exit 'exec 3>&-'

notice="Site changed to 0005: ID form closed, edit not stored"

wait_or_fail "the placeholder system is not on the screen" screen_has "^SysId: 1234 "
keys G 0064
keys -l Pump
wait_or_fail "the form of group 0064 did not open" menu_shows "Title:Pump"
cat "$work/site.raw" >&3
wait_or_fail "site 5 was not confirmed" screen_has "^SysId: 0005 .*Site Five"
wait_or_fail "the form did not close with a notice" eval 'menu_shows "D=Delay" && [ "$(response_row)" = "$notice" ]'
keys Enter
keys q
wait_or_fail "q did not open the quit prompt" menu_shows "Q to save and quit"
[ "$(response_row)" = "$notice" ] || {
  echo "FAIL: after Enter row 43 shows: $(response_row)"
  exit 1
}
quit_saving "$work"
grep -q '^0064,.*"Fire Dispatch"' "$work/0005Grp.txt" || {
  echo "FAIL: site 5's group file has $(grep '^0064' "$work/0005Grp.txt")"
  exit 1
}
echo "ok"
