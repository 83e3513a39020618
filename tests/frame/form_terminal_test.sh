#!/usr/bin/env bash
# The ID form as a user works it: in a terminal of 80x43 (tmux), on a
# generated recording of the demo site with the demo's files, group 0x0064 is
# retitled in the form, saved with S (its old line kept in the .bak) and the
# tracker quit with Q Q, which saves again.
set -u
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")/../.." && pwd)
if ! command -v tmux >/dev/null; then
  echo "FAIL: tmux is not installed"
  exit 1
fi
work=$(mktemp -d)
socket="zembrix-form-test-$$"
trap 'tmux -L "$socket" kill-server 2>/dev/null; rm -rf "$work"' EXIT

cp "$here"/scripts/demo/* "$work/"
"$build/zembrix-synth" --scene demo --seconds 30 --rate 24000 "$work/demo.wav" 2>/dev/null || {
  echo "FAIL: zembrix-synth could not make the recording"
  exit 1
}
tmux -L "$socket" new-session -d -x 80 -y 43 -c "$work" \
  "env TRACKENV= TRACKSLICERAUDIO='$work/demo.wav' TRACKSCAN=NONE TRACKSCANPORT=None '$build/zembrix' 2>'$work/stderr'; echo \"exit \$?\" >'$work/exit'; sleep 30"
screen_text() { tmux -L "$socket" capture-pane -p; }
keys() { tmux -L "$socket" send-keys "$@"; }

# Waits up to 10 s for the condition (a command) to hold; fails with the screen.
wait_for() {
  local what=$1
  shift
  for _ in $(seq 100); do
    "$@" && return 0
    sleep 0.1
  done
  echo "FAIL: $what"
  screen_text
  exit 1
}
on_screen() { grep -Eq "$1" <<<"$(screen_text)"; }
menu_line() { screen_text | sed -n 42p; }
menu_shows() { grep -Fq "$1" <<<"$(menu_line)"; }
group_line() { grep "^0064," "$work/0005Grp.$1" 2>/dev/null; }

wait_for "the demo site and its call of Fire Dispatch are not on the screen" \
  on_screen "^SysId: 0005 .*Demo County"
wait_for "no call of Fire Dispatch on the screen" on_screen "Fire Dispatch +#0064 G"

keys G
wait_for "G did not open the group ID prompt" menu_shows "Group ID:"
keys 0064
wait_for "the form does not show group 0064's title" menu_shows "Title:Fire Dispatch "
for _ in $(seq 13); do keys DC; done
keys -l "Rescue Ops"
wait_for "the title field did not take the new title" menu_shows "Title:Rescue Ops "
keys Enter
wait_for "Enter did not return to the main menu" menu_shows "D=Delay"

keys S
wait_for "S did not save the group file" eval 'group_line txt | grep -q "\"Rescue Ops\""'
group_line bak | grep -q '"Fire Dispatch"' || {
  echo "FAIL: the .bak does not keep the old title: $(group_line bak)"
  exit 1
}

keys q
wait_for "q did not open the quit prompt" menu_shows "Q to save and quit"
keys Q
wait_for "Q did not end the tracker" test -f "$work/exit"
[ "$(cat "$work/exit")" = "exit 0" ] || {
  echo "FAIL: Q ended the tracker with $(cat "$work/exit")"
  cat "$work/stderr"
  exit 1
}
group_line txt | grep -q '"Rescue Ops"' || {
  echo "FAIL: after quitting the group file has $(group_line txt)"
  exit 1
}
grep -q '^00c9,.*"Police North"' "$work/0005Grp.txt" || {
  echo "FAIL: the other groups were not kept"
  exit 1
}
echo "ok"
