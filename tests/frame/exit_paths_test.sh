#!/usr/bin/env bash
# Every way the tracker ends, each in a terminal of 80x43 (tmux) on the 2 s
# recording of site 2 with an AR8000 on a pseudo-terminal. For each: the exit
# code, whether site 2's files were saved, whether the receiver was parked and
# let go ("EX") exactly once, and whether the terminal got its normal screen
# back (the pane's bytes leave the alternate screen after they last enter it).
set -u
build=$(cd "$1" && pwd)
. "$(dirname "$0")/../doubles/terminal.sh"
need_site_recording
skip_unless_installed "" tmux python3
open_terminal exits
# A tracker that outlived its case must not write into a folder being removed.
at_exit 'for pidFile in "$work"/*/pid; do [ -f "$pidFile" ] && kill -KILL "$(cat "$pidFile")" 2>/dev/null; done'

failures=0
fail() {
  echo "FAIL ($case): $*"
  failures=$((failures + 1))
}

# Runs in the pane: waits until the pane is recorded, runs the tracker with
# its pid in a file, writes its exit code, then holds the pane open until
# told, so the last bytes reach the recording. A closed terminal hangs up
# this shell too, which must still write the code.
cat >"$work/run.sh" <<'EOF'
trap : HUP
dir=$1
shift
for _ in $(seq 100); do [ -f "$dir/go" ] && break; sleep 0.05; done
bash -c 'echo $$ >"$0/pid.new"; mv "$0/pid.new" "$0/pid"; exec "$@"' "$dir" "$@" 2>"$dir/stderr"
echo $? >"$dir/exit.new"
mv "$dir/exit.new" "$dir/exit"
for _ in $(seq 100); do [ -f "$dir/close" ] && break; sleep 0.1; done
EOF

park=854.0000
parkCommand=$'RF0854000000\r'
startCommands=$'DD\rMD1\rAT0\rST012500\r'
# Site 2's channel 1 from a file whose band plan letter is not one of the four.
badPlanSystemFile=$'E-GE\nPLAN=7\n'

site_shown() { screen_has "^SysId: 0002" && screen_has "^  v0x009 .*#02FD G"; }

# end_by HOW: what the operator or the machine does to end the tracker.
end_by() {
  local pid
  pid=$(cat "$dir/pid")
  case $1 in
    quit-save | quit-discard)
      in_terminal send-keys -t "$case" q
      wait_for 50 screen_has "enter X to quit without saving" || fail "no quit prompt"
      if [ "$1" = quit-save ]; then in_terminal send-keys -t "$case" Q; else in_terminal send-keys -t "$case" X; fi
      ;;
    quit-save-fatal)
      end_by quit-save
      wait_for 100 screen_has "hit return\.\.\." || { screen_text; fail "no fatal message from the save"; }
      end_by enter
      ;;
    ctrl-c) in_terminal send-keys -t "$case" C-c ;;
    hup) kill -HUP "$pid" ;;
    term) kill -TERM "$pid" ;;
    close) in_terminal kill-session -t "$case" ;;
    enter) in_terminal send-keys -t "$case" Enter ;;
  esac
}

# run_case NAME WAIT_FOR ENDING CODE SAVED RECEIVER RESTORED [SETTING...]
#   WAIT_FOR: site (site 2 on the screen) or fatal ("hit return..." on it)
#   SAVED: yes/no, site 2's system file written by the tracker
#   RECEIVER: released (start-up ... park, EX once at the end) or none (no byte)
#   RESTORED: yes (alternate screen left after last entered), never (not
#   entered), or - (the terminal is gone)
run_case() {
  case=$1
  session=$case
  local waitFor=$2 ending=$3 code=$4 saved=$5 receiver=$6 restored=$7
  shift 7
  dir="$work/$case"
  mkdir "$dir"
  if [ "$case" = fatal-after-handler ]; then
    printf '%s' "$badPlanSystemFile" >"$dir/0002Sys.txt"
    cp "$dir/0002Sys.txt" "$dir/given"
  fi
  # A folder in the place of the system file's new copy makes its save fail
  # (one in the file's own place would stop the start, as it cannot be read).
  [ "$case" = fatal-during-save ] && mkdir "$dir/0002Sys.txt.tmp"
  start_pty_receiver "$dir/device" "$dir/received" || { fail "no pseudo-terminal"; return; }
  new_terminal "$case" "$dir" \
    "bash '$work/run.sh' '$dir' env TRACKENV= TRACKSLICERAUDIO='$recording' TRACKSCAN=AR8000 TRACKSCANPORT=COM2 \
     TRACKCOM2=$(cat "$dir/device") TRACKSCANPARK=$park $* '$build/zembrix'"
  in_terminal pipe-pane -t "$case" -o "cat >>'$dir/pane'"
  touch "$dir/go"
  wait_for 100 test -f "$dir/pid" || { fail "the tracker did not start"; return; }

  if [ "$waitFor" = site ]; then
    wait_for 150 site_shown || { screen_text; fail "site 2 and its call are not on the screen"; }
  else
    wait_for 100 screen_has "hit return\.\.\." || { screen_text; fail "no fatal message"; }
  fi
  end_by "$ending"
  wait_for 100 test -f "$dir/exit" || { fail "the tracker did not end"; return; }
  touch "$dir/close"
  wait_for 50 eval '! in_terminal has-session -t "$case" 2>/dev/null'

  [ "$(cat "$dir/exit")" = "$code" ] || fail "exit code $(cat "$dir/exit"), not $code: $(cat "$dir/stderr")"
  check_saved "$saved"
  check_receiver "$receiver"
  check_restored "$restored"
}

check_saved() {
  local written=no
  if [ "$case" = fatal-during-save ]; then
    [ -f "$dir/0002Sys.txt" ] && written=yes
  elif [ "$case" = fatal-after-handler ]; then
    cmp -s "$dir/given" "$dir/0002Sys.txt" || written=yes
  else
    [ -f "$dir/0002Sys.txt" ] && written=yes
    [ ! -f "$dir/1234Sys.txt" ] || fail "the placeholder system was saved"
  fi
  [ "$written" = "$1" ] || fail "site 2's files written: $written, not $1"
}

received_ends_released() {
  local bytes
  bytes=$(cat "$dir/received")
  [[ "$bytes" == "$startCommands"*"$parkCommand"$'EX\r' ]]
}
check_receiver() {
  if [ "$1" = none ]; then
    [ ! -s "$dir/received" ] || fail "a receiver that was never made got: $(od -An -c "$dir/received")"
    return
  fi
  wait_for 50 received_ends_released || { od -An -c "$dir/received"; fail "not started, parked and let go at the end"; }
  local releases
  releases=$(grep -o $'EX\r' "$dir/received" | wc -l)
  [ "$releases" = 1 ] || fail "let go $releases times"
}

check_restored() {
  local pane
  pane=$(cat "$dir/pane" 2>/dev/null)
  case $1 in
    yes)
      [[ "$pane" == *$'\e[?1049h'* ]] || fail "the alternate screen was never entered"
      [[ "${pane##*$'\e[?1049h'}" == *$'\e[?1049l'* ]] || fail "the terminal was left on the alternate screen"
      ;;
    never) [[ "$pane" != *$'\e[?1049h'* ]] || fail "the screen was taken before a fatal setting" ;;
  esac
}

#        name                 wait for  ending        code saved  receiver  restored
run_case quit-save            site      quit-save     0    yes    released  yes
run_case quit-discard         site      quit-discard  0    no     released  yes
run_case ctrl-c               site      ctrl-c        0    yes    released  yes
run_case hangup-signal        site      hup           0    yes    released  yes
run_case terminate-signal     site      term          0    yes    released  yes
run_case terminal-closed      site      close         0    yes    released  -
run_case fatal-before-handler fatal     enter         1    no     none      never TRACKCOLORS=1,2,3
run_case fatal-after-handler  fatal     enter         1    no     released  yes
run_case fatal-during-save    site      quit-save-fatal 1  no     released  yes

if [ "$failures" -ne 0 ]; then
  echo "$failures failures"
  exit 1
fi
echo ok
