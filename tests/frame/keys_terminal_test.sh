#!/usr/bin/env bash
# Keys a terminal sends as sequences, as a user types them: in a terminal of
# 80x43 (tmux) under each common terminal type, on a generated recording of
# the demo site, Alt chords, Home, End and F5 do nothing in the main menu, the
# ID form and the quit prompt, a lone Esc still works, and the cursor shows in
# the prompts and the form only.
set -u
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")/../.." && pwd)
. "$here/tests/doubles/terminal.sh"
open_terminal keys-test

"$build/zembrix-synth" --scene demo --seconds 30 --rate 24000 "$work/demo.wav" 2>/dev/null || {
  echo "FAIL: zembrix-synth could not make the recording"
  exit 1
}
cursor_shown() { [ "$(in_terminal display -p -t "$session" '#{cursor_flag}')" = 1 ]; }
cursor_at() { [ "$(in_terminal display -p -t "$session" '#{cursor_x},#{cursor_y}')" = "$1" ]; }

still_running() {
  [ ! -f "$folder/exit" ] && return 0
  echo "FAIL ($type): the tracker ended ($(tracker_exit "$folder")) after $1"
  exit 1
}

for type in xterm-256color tmux-256color screen-256color; do
  fail_context=$type
  session=${type%%-*}
  folder="$work/$type"
  mkdir "$folder"
  cp "$here"/scripts/demo/* "$folder/"
  start_tracker "$folder" TERM="$type" TRACKSLICERAUDIO="$work/demo.wav" TRACKSCAN=NONE TRACKSCANPORT=None
  wait_or_fail "the demo site is not on the screen" screen_has "^SysId: 0005 .*Demo County"
  wait_or_fail "the main menu shows a cursor" eval '! cursor_shown'

  # Space after the sequences shows they were taken whole and opened nothing.
  keys M-x M-q Home End F5 Space
  wait_or_fail "space after the sequences did not turn the help page" menu_shows "=FrmInd Radio"
  still_running "Alt+x, Alt+q, Home, End, F5 in the main menu"
  keys Space
  wait_or_fail "space did not turn the help page back" menu_shows "D=Delay"

  keys G
  wait_or_fail "G did not open the group ID prompt" menu_shows "Group ID:"
  wait_or_fail "the ID prompt shows no cursor" cursor_shown
  keys 0064
  wait_or_fail "the form does not show group 0064's title" menu_shows "Title:Fire Dispatch "
  wait_or_fail "the form shows no cursor in the title" eval 'cursor_shown && cursor_at 14,41'
  keys Home End F5 M-x M-q Z
  wait_or_fail "the form did not take Z in the title's first cell" menu_shows "Title:Zire Dispatch "
  still_running "Home, End, F5, Alt+x, Alt+q in the form"
  keys Escape
  wait_or_fail "Esc did not leave the form" menu_shows "D=Delay"
  wait_or_fail "the cursor stays shown after the form" eval '! cursor_shown'

  keys T
  wait_or_fail "T did not open the threshold prompt" menu_shows "set scan threshold"
  wait_or_fail "the threshold prompt shows no cursor" eval 'cursor_shown && cursor_at 32,41'
  keys Escape
  wait_or_fail "Esc did not leave the threshold prompt" menu_shows "D=Delay"
  wait_or_fail "the cursor stays shown after the threshold prompt" eval '! cursor_shown'

  keys Escape
  wait_or_fail "Esc did not open the quit prompt" menu_shows "Q to save and quit"
  # Taken as Esc, either would leave the prompt and Esc would open it again.
  for sequence in M-x End; do
    keys "$sequence" Escape
    wait_or_fail "$sequence, Esc did not leave the quit prompt" menu_shows "D=Delay"
    still_running "$sequence in the quit prompt"
    keys Escape
    wait_or_fail "Esc did not open the quit prompt" menu_shows "Q to save and quit"
  done

  quit_saving "$folder"
  grep -q '^0064,.*"Fire Dispatch"' "$folder/0005Grp.txt" || {
    echo "FAIL ($type): the abandoned form changed the group: $(grep '^0064,' "$folder/0005Grp.txt")"
    exit 1
  }
done
echo "ok"
