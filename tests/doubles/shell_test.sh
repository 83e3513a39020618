# Sourced by the shell tests: a work folder removed at exit with the helper
# processes started for it, and waiting for a condition without a fixed sleep.

# skip_unless_installed HINT PROGRAM...: the test is skipped (exit 0) without
# one of them; HINT (may be empty) says where to get them.
skip_unless_installed() {
  local hint=$1 program
  shift
  for program in "$@"; do
    if ! command -v "$program" >/dev/null; then
      echo "skipped: $program is not installed${hint:+ $hint}"
      exit 0
    fi
  done
}

# open_work_folder: $work, emptied and removed at exit after the steps given
# to at_exit (in that order) and after ending the helpers.
open_work_folder() {
  work=$(mktemp -d)
  helpers=()
  exit_steps=()
  trap close_work_folder EXIT
}
at_exit() { exit_steps+=("$1"); }
close_work_folder() {
  local step pid
  for step in "${exit_steps[@]}"; do eval "$step"; done
  for pid in "${helpers[@]}"; do kill "$pid" 2>/dev/null; done
  rm -rf "$work"
}

# start_helper COMMAND...: runs it in the background until the test ends; its pid in $last_helper.
start_helper() {
  "$@" &
  last_helper=$!
  helpers+=("$last_helper")
}

# wait_for TRIES COMMAND...: runs the command every 0.1 s until it succeeds, at most TRIES times.
wait_for() {
  local tries=$1
  shift
  for _ in $(seq "$tries"); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}

free_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
