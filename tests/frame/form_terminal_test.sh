#!/usr/bin/env bash
# The ID form as a user works it: in a terminal of 80x43 (tmux), on a
# generated recording of the demo site with the demo's files, group 0x0064 is
# retitled in the form, saved with S (its old line kept in the .bak) and the
# tracker quit with Q Q, which saves again.
set -u
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")/../.." && pwd)
. "$here/tests/doubles/terminal.sh"
open_terminal form-test

cp "$here"/scripts/demo/* "$work/"
"$build/zembrix-synth" --scene demo --seconds 30 --rate 24000 "$work/demo.wav" 2>/dev/null || {
  echo "FAIL: zembrix-synth could not make the recording"
  exit 1
}
start_tracker "$work" TRACKSLICERAUDIO="$work/demo.wav" TRACKSCAN=NONE TRACKSCANPORT=None

group_line() { grep "^0064," "$work/0005Grp.$1" 2>/dev/null; }

wait_or_fail "the demo site and its call of Fire Dispatch are not on the screen" \
  screen_has "^SysId: 0005 .*Demo County"
wait_or_fail "no call of Fire Dispatch on the screen" screen_has "Fire Dispatch +#0064 G"

keys G
wait_or_fail "G did not open the group ID prompt" menu_shows "Group ID:"
keys 0064
wait_or_fail "the form does not show group 0064's title" menu_shows "Title:Fire Dispatch "
for _ in $(seq 13); do keys DC; done
keys -l "Rescue Ops"
wait_or_fail "the title field did not take the new title" menu_shows "Title:Rescue Ops "
keys Enter
wait_or_fail "Enter did not return to the main menu" menu_shows "D=Delay"

keys S
wait_or_fail "S did not save the group file" eval 'group_line txt | grep -q "\"Rescue Ops\""'
group_line bak | grep -q '"Fire Dispatch"' || {
  echo "FAIL: the .bak does not keep the old title: $(group_line bak)"
  exit 1
}

keys q
wait_or_fail "q did not open the quit prompt" menu_shows "Q to save and quit"
quit_saving "$work"
group_line txt | grep -q '"Rescue Ops"' || {
  echo "FAIL: after quitting the group file has $(group_line txt)"
  exit 1
}
grep -q '^00c9,.*"Police North"' "$work/0005Grp.txt" || {
  echo "FAIL: the other groups were not kept"
  exit 1
}
echo "ok"
