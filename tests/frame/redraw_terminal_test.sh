#!/usr/bin/env bash
# The whole screen comes back as a user would bring it back: in a terminal of
# 80x43 (tmux), with the ID form open after a generated recording of calls
# on the demo site has ended, the window shrinks and grows back, then another program writes over
# the screen and Ctrl-L is pressed. Each time the screen is what it was, the
# cursor too, and the form goes on taking the title.
set -u
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")/../.." && pwd)
. "$here/tests/doubles/terminal.sh"
open_terminal redraw-test

"$build/zembrix-synth" --scene calls --seconds 2 --rate 24000 "$work/demo.wav" 2>/dev/null || {
  echo "FAIL: zembrix-synth could not make the recording"
  exit 1
}
cursor() { in_terminal display -p -t "$session" '#{cursor_flag} #{cursor_x},#{cursor_y}'; }
# The screen and the cursor, as one text to compare.
picture() {
  screen_text
  cursor
}
# What a terminal of ROWS x COLUMNS has room for of the picture in the file.
cropped() { head -n "$2" "$1" | cut -c "1-$3" | sed 's/ *$//'; }
picture_is() { [ "$(picture)" = "$(cat "$1")" ]; }
screen_is() { [ "$(screen_text)" = "$1" ]; }

expect_picture() {
  wait_for 100 picture_is "$work/before" && return 0
  echo "FAIL: $1; the screen differs from before:"
  diff "$work/before" <(picture)
  exit 1
}

folder="$work/tracker"
mkdir "$folder"
cp "$here"/scripts/demo/* "$folder/"
start_tracker "$folder" TERM=xterm-256color TRACKSLICERAUDIO="$work/demo.wav" TRACKSCAN=NONE TRACKSCANPORT=None
# Once the recording has ended, nothing on the screen moves.
wait_or_fail "the recording did not end on the demo site" eval \
  'screen_has "^SysId: 0005 .*Demo County" && screen_has "Status: Ended"'
keys G
wait_or_fail "G did not open the group ID prompt" eval 'screen_text | sed -n 42p | grep -Fq "Group ID:"'
keys 0064 Z
wait_or_fail "the form did not take Z in the title" eval 'screen_text | sed -n 42p | grep -Fq "Title:Zire Dispatch "'
picture >"$work/before"

in_terminal resize-window -t "$session" -x 60 -y 30
small=$(cropped "$work/before" 30 60)
wait_for 100 screen_is "$small" || {
  echo "FAIL: shrunk to 60x30, the screen is not the top left of what it was:"
  diff <(echo "$small") <(screen_text)
  exit 1
}
in_terminal resize-window -t "$session" -x 80 -y 43
expect_picture "grown back to 80x43"

printf '\033[2J\033[20;20Hwritten over the tracker' >"$(in_terminal display -p -t "$session" '#{pane_tty}')"
wait_or_fail "the junk did not reach the screen" screen_has "written over the tracker"
keys C-l
expect_picture "Ctrl-L in the form"

keys Y
wait_or_fail "the form did not take Y after Ctrl-L" eval 'screen_text | sed -n 42p | grep -Fq "Title:ZYre Dispatch "'
keys Escape
wait_or_fail "Esc did not leave the form" eval 'screen_text | sed -n 42p | grep -Fq "D=Delay"'
picture >"$work/before"
printf '\033[2J' >"$(in_terminal display -p -t "$session" '#{pane_tty}')"
keys C-l
expect_picture "Ctrl-L in the main menu"

keys Escape
wait_or_fail "Esc did not open the quit prompt" screen_has "Q to save and quit"
keys X
wait_or_fail "Esc X did not end the tracker" test -f "$folder/exit"
[ "$(tracker_exit "$folder")" = "exit 0" ] || {
  echo "FAIL: the tracker ended with $(tracker_exit "$folder")"
  cat "$folder/stderr"
  exit 1
}
echo "ok"
