#!/usr/bin/env bash
# The tracker as a user runs it: in a terminal of 80x43 (tmux), on the 2 s
# recording of a standard site. Row 2 must show that site's system, the
# channel table its group call on its channel; after Ctrl-C the system's files
# are written under the site's ID.
set -u
build=$1
recording="$(dirname "$0")/../../../shared/testdata/edacs/dsd-neo/derived/edacs_discriminator_48k.wav"
if [ ! -f "$recording" ]; then
  echo "skipped: the test recordings (../shared/testdata) are not beside this clone"
  exit 0
fi
if ! command -v tmux >/dev/null; then
  echo "FAIL: tmux is not installed"
  exit 1
fi
recording=$(cd "$(dirname "$recording")" && pwd)/$(basename "$recording")
work=$(mktemp -d)
socket="zembrix-test-$$"
trap 'tmux -L "$socket" kill-server 2>/dev/null; rm -rf "$work"' EXIT

tmux -L "$socket" new-session -d -x 80 -y 43 -c "$work" \
  "env TRACKENV= TRACKSLICERAUDIO='$recording' TRACKSCAN=NONE TRACKSCANPORT=None '$build/zembrix' 2>'$work/stderr'; echo \"exit \$?\" >'$work/exit'; sleep 30"
screen_text() { tmux -L "$socket" capture-pane -p; }

# The site (2, control channel 1) and its group call (765 = #02FD on channel 9);
# row 1 is refreshed at the end of the recording.
shown=false
for _ in $(seq 150); do
  text=$(screen_text)
  if grep -q "^E-GE .*Hi-Qual" <<<"$text" && grep -q "^SysId: 0002" <<<"$text" && grep -q "^ d 0x001" <<<"$text" &&
    grep -Eq "^  v0x009 .*#02FD G" <<<"$text"; then
    shown=true
    break
  fi
  sleep 0.1
done
if ! $shown; then
  echo "FAIL: the site's system and its call are not on the screen:"
  screen_text
  exit 1
fi

tmux -L "$socket" send-keys C-c
for _ in $(seq 100); do
  [ -f "$work/exit" ] && break
  sleep 0.1
done
[ "$(cat "$work/exit" 2>/dev/null)" = "exit 0" ] || {
  echo "FAIL: Ctrl-C did not end the tracker with 0 ($(cat "$work/exit" 2>/dev/null))"
  cat "$work/stderr"
  screen_text
  exit 1
}
grep -q "^DESCR=E-GE$" "$work/0002Sys.txt" 2>/dev/null || { echo "FAIL: no system file for site 2"; exit 1; }
grep -q ",9,ffff," "$work/0002Sys.txt" || { echo "FAIL: channel 9 is not in the system file"; exit 1; }
grep -q "^02fd," "$work/0002Grp.txt" 2>/dev/null || { echo "FAIL: group 765 is not in the group file"; exit 1; }
[ -f "$work/0002Page.txt" ] || { echo "FAIL: no page log for site 2"; exit 1; }
[ ! -f "$work/1234Sys.txt" ] || { echo "FAIL: the placeholder system was saved"; exit 1; }
echo "ok"
