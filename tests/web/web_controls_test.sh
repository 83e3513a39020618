#!/usr/bin/env bash
# The web page's controls in a real browser: the tracker plays the demo scene
# at real speed in a terminal of 80x43 (tmux) with an AR8000 on a
# pseudo-terminal, TRACKWEB on loopback and TRACKWEBTOKEN set, while headless
# Chromium logs in and works the controls (tests/web/web_controls_test.py):
# the receiver must get the same bytes for the buttons as for the keys, and
# requests without the token, for other names, from other pages or too large
# must change nothing.
set -u
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
. "$repo/tests/doubles/terminal.sh"
need_browser

open_terminal web-controls
port=$(free_port)
"$build/zembrix-synth" --scene demo --seconds 300 --rate 24000 --snr 14 "$work/demo.wav" >/dev/null ||
  { echo "FAIL: zembrix-synth could not make the demo scene"; exit 1; }
cp "$repo"/scripts/demo/* "$work/"
start_pty_receiver "$work/device" "$work/received" || { echo "FAIL: no pseudo-terminal"; exit 1; }
token=never-in-a-url-$$
start_tracker "$work" TRACKSLICERAUDIO="$work/demo.wav" TRACKSLICERPORT=COM1 TRACKSCAN=AR8000 TRACKSCANPORT=COM2 \
  "TRACKCOM2=$(cat "$work/device")" TRACKWEB=127.0.0.1:$port TRACKWEBTOKEN=$token
wait_or_fail "the demo site is not on the screen" screen_has "^SysId: 0005 .*Demo County"

mkdir -p "$build/test-artifacts"
"$python" "$here/web_controls_test.py" "http://127.0.0.1:$port/" "$token" "$socket" "$session" "$work" \
  "$build/test-artifacts" || { echo "the tracker's screen:"; screen_text; exit 1; }
[ -f "$work/exit" ] && { echo "FAIL: the tracker ended early: $(cat "$work/exit")"; cat "$work/stderr"; exit 1; }
keys Escape
wait_or_fail "Esc did not open the quit prompt" menu_shows "Q to save and quit"
quit_saving "$work"
grep -q '^0131,.*"<b>Bold</b> South"' "$work/0005Grp.txt" ||
  { echo "FAIL: the stored title is not in the group file: $(grep '^0131,' "$work/0005Grp.txt")"; exit 1; }
if grep -rqF "$token" "$work"/*.txt "$work/stderr" 2>/dev/null; then
  echo "FAIL: the token was written to a file"
  exit 1
fi
echo "ok"
