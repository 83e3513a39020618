#!/usr/bin/env bash
# The tracker as a user runs it: in a terminal of 80x43 (tmux), on the 2 s
# recording of a standard site. Row 2 must show that site's system, the
# channel table its group call on its channel; after Ctrl-C the system's files
# are written under the site's ID, and no empty page log is left.
set -u
build=$(cd "$1" && pwd)
. "$(dirname "$0")/../doubles/terminal.sh"
need_site_recording
open_terminal test
start_tracker "$work" TRACKSLICERAUDIO="$recording" TRACKSCAN=NONE TRACKSCANPORT=None

# The site (2, control channel 1) and its group call (765 = #02FD on channel 9);
# row 1 says the recording has ended, with its figure.
site_shown() {
  local text
  text=$(screen_text)
  grep -Eq "^E-GE .*Ended   Acc: +9[0-9]\.[0-9]%" <<<"$text" && grep -q "^SysId: 0002" <<<"$text" && grep -q "^ d 0x001" <<<"$text" &&
    grep -Eq "^  v0x009 .*#02FD G" <<<"$text"
}
if ! wait_for 150 site_shown; then
  echo "FAIL: the site's system and its call are not on the screen:"
  screen_text
  exit 1
fi

ctrl_c_tracker "$work"
[ "$(tracker_exit "$work")" = "exit 0" ] || {
  echo "FAIL: Ctrl-C did not end the tracker with 0 ($(tracker_exit "$work"))"
  cat "$work/stderr"
  screen_text
  exit 1
}
grep -q "^DESCR=E-GE$" "$work/0002Sys.txt" 2>/dev/null || { echo "FAIL: no system file for site 2"; exit 1; }
grep -q ",9,ffff," "$work/0002Sys.txt" || { echo "FAIL: channel 9 is not in the system file"; exit 1; }
grep -q "^02fd," "$work/0002Grp.txt" 2>/dev/null || { echo "FAIL: group 765 is not in the group file"; exit 1; }
# Nothing is logged to the page log by default, so none is made.
for log in 0002Page.txt 1234Page.txt; do
  [ ! -f "$work/$log" ] || { echo "FAIL: an empty page log $log was left"; exit 1; }
done
[ ! -f "$work/1234Sys.txt" ] || { echo "FAIL: the placeholder system was saved"; exit 1; }
echo "ok"
