#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in their own build folder and runs
# each one, its corpus seeded from the shared test data and a few lines of each
# format written here.
#   tools/fuzz.sh smoke [SECONDS]   every target for SECONDS (default 10)
#   tools/fuzz.sh long [RUNS] [JOBS] [TARGET...]  every target (or those named) for RUNS
#                                   inputs (default 10 000 000), split over JOBS parallel
#                                   workers (default 4)
#   tools/fuzz.sh TARGET [ARGS...]  one target with libFuzzer's own arguments
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${FUZZ_BUILD:-build-fuzz}
testdata=${ZEMBRIX_TESTDATA_DIR:-$root/../shared/testdata}/edacs

cmake -S . -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DZEMBRIX_FUZZ=ON -DBUILD_TESTING=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build"

# Files the targets write go to memory when it can, so a save's sync costs nothing.
[ -w /dev/shm ] && export TMPDIR=/dev/shm

targets=()
for source in fuzz/*_fuzz.cpp; do targets+=("$(basename "$source" .cpp)"); done

# seed DIR NAME TEXT: one seed file (printf escapes allowed).
seed() { printf "$3" >"$1/$2"; }

# Seeds from the test data, if it is there: text files for the text formats,
# pieces of the recordings for the audio and edge targets.
copy_testdata() {
  local dir=$1 pattern=$2
  [ -d "$testdata" ] || return 0
  find "$testdata" -type f -name "$pattern" -size -64k -exec cp {} "$dir"/ \; 2>/dev/null || true
}

cut_recording() {
  local dir=$1 bytes=$2
  [ -d "$testdata" ] || return 0
  local file
  for file in "$testdata/ledacs/decoder/Debug/l" "$testdata/dsd-neo/derived/edacs_discriminator_48k.wav"; do
    [ -f "$file" ] || continue
    local name
    name=$(basename "$file")
    for skip in 0 7 31; do
      dd if="$file" of="$dir/$name.$skip" bs="$bytes" skip="$skip" count=1 status=none
    done
  done
}

# synth_audio FILE SCENE RATE [OPTIONS...]: a second of a scene as raw samples.
synth_audio() {
  local file=$1 scene=$2 rate=$3
  shift 3
  "$build/zembrix-synth" --scene "$scene" --rate "$rate" --seconds 1 --raw "$@" "$file" >/dev/null
}

# edges_of RAW OUT: the slicer pin's changes in raw audio (its sign) as edge
# samples: bit 15 the level after the change, below it the time in 1.19 MHz counts.
edges_of() {
  python3 - "$1" "$2" <<'PY'
import struct, sys
data = open(sys.argv[1], 'rb').read()
samples = struct.unpack('<%dh' % (len(data) // 2), data)
counts_per_sample = 1193182 / 48000
out, last, level = bytearray(b'\0'), 0, samples[0] >= 0
for i, s in enumerate(samples):
    if (s >= 0) != level:
        level = s >= 0
        out += struct.pack('<H', (0x8000 if level else 0) | min(0x7FFF, round((i - last) * counts_per_sample)))
        last = i
# A dozen frames or so: enough to find sync, short enough to run fast.
open(sys.argv[2], 'wb').write(out[:4097])
PY
}

seed_corpus() {
  local target=$1 dir=$2
  mkdir -p "$dir"
  case $target in
    id_files_fuzz)
      seed "$dir" radios '\000;VER=3\n0123,7,10,"Fire Dispatch",6553f1a0,5,2,291,#0123,11/14/2023,22:13\n0456,12,0,"[#0456]",0,0,0,\n'
      seed "$dir" groups '\001;VER=2\n0010,10,5,"Police",0,3\n0020,39,99,"Roads",6553f1a0,1\n'
      seed "$dir" patches '\002002a,7,1,"Patch etc",1,1,1\n' ;;
    system_file_fuzz)
      seed "$dir" site 'County Trunk\nMAP=AB2?????\nPLAN=8\nOPTIONS=sv\nDISPOSITION=aAbBfu\nTHRESHOLD=40\n1,851.0125\n2,851.5125,L\n3,852.0125\n'
      copy_testdata "$dir" 'site243'
      copy_testdata "$dir" 'psy'
      copy_testdata "$dir" '*.csv' ;;
    trackenv_fuzz)
      seed "$dir" env 'TRACKSCAN=AR8000\nTRACKSCANPORT=COM2\nTRACKSCANBAUD=9600\nTRACKSCANPARK=145.5\nTRACKCOLORS=0,2,7,10,14,12\n'
      seed "$dir" slicer 'TRACKSLICERPORT=COM1\nTRACKSLICERPIN=DCD\nTRACKSLICERMODE=INVERT\nNEWRADIO=50\nNEWGROUP=40\nTYPE2LURK=1\n' ;;
    msg_list_fuzz)
      seed "$dir" messages 'M,1,Emergency on dispatch\r\nS,16,Status sixteen\n;comment\n' ;;
    word_file_fuzz)
      seed "$dir" words '# site and a call\nFD01105\nEC20064 0x0FC00000\n'
      copy_testdata "$dir" '*frames*.txt' ;;
    decoder_edges_fuzz)
      [ -n "$(ls -A "$dir")" ] && return 0
      for scene in site calls busy; do
        synth_audio "$dir/$scene.raw" "$scene" 48000
        edges_of "$dir/$scene.raw" "$dir/$scene"
        rm "$dir/$scene.raw"
      done ;;
    system_dispatch_fuzz)
      # One byte each: which built-in scene the fuzzed messages follow.
      for scene in 0 1 2 3 4 5 6 7; do seed "$dir" "scene$scene" "\\00$scene"; done ;;
    keys_fuzz)
      # A scene, then keys: the help bar's second page, a group's ID form, the
      # threshold, the options and the radio menus, each left with escape.
      for scene in 1 5 6; do
        seed "$dir" "form$scene" "\\00${scene}HG\\r100\\rFire\\r\\033T40\\r"
        seed "$dir" "menus$scene" "\\00${scene}\\000\\073O\\033R+-\\033S\\033"
      done ;;
    slicer_audio_fuzz)
      [ -n "$(ls -A "$dir")" ] && return 0
      # The first byte: 16-bit samples at 12 500 Hz (index 2) or 48 000 Hz (index 5), 9600 bit/s.
      synth_audio "$dir/body" site 48000
      { printf '\024\377'; head -c 8192 "$dir/body"; } >"$dir/site48k"
      rm "$dir/body"
      if [ -f "$testdata/ledacs/decoder/Debug/l" ]; then
        { printf '\010\377'; head -c 8192 "$testdata/ledacs/decoder/Debug/l"; } >"$dir/ledacs12k5"
      fi ;;
  esac
}

run_target() {
  local target=$1
  shift
  local corpus=$build/corpus/$target
  seed_corpus "$target" "$corpus"
  mkdir -p "$build/logs"
  "$build/$target" -artifact_prefix="$build/logs/$target-" "$@" "$corpus"
}

# A target with its output in a log; a summary, or the end of the log and a
# failure when it found a fault.
run_logged() {
  local target=$1
  shift
  local log=$build/logs/$target.log
  mkdir -p "$build/logs"
  echo "== $target"
  if ! run_target "$target" "$@" -print_final_stats=1 >"$log" 2>&1; then
    tail -n 60 "$log"
    echo "fuzz: $target found a fault; its log is $log" >&2
    return 1
  fi
  grep -E "^Done|^stat::(average_exec_per_sec|peak_rss_mb)" "$log"
}

# Limits a target's long run puts on its inputs. The dispatch and key targets'
# grow to thousands of messages or keys, each input slower than the last, until
# a worker runs a fifth of the inputs it ran at first: a scene and 64 messages,
# or a scene and 256 keys, are kept.
long_run_limits() {
  case $1 in
    system_dispatch_fuzz) echo "-max_len=$((1 + 64 * 5))" ;;
    keys_fuzz) echo "-max_len=$((1 + 256))" ;;
  esac
}

# run_parallel TARGET RUNS JOBS: RUNS inputs shared out among JOBS workers on
# one corpus, each with its log (fuzz-N.log) in the target's log folder; the
# executions counted are every worker's, initial corpus included.
run_parallel() {
  local target=$1 runs=$2 jobs=$3
  local corpus=$build/corpus/$target
  local logs=$build/logs/$target
  seed_corpus "$target" "$corpus"
  mkdir -p "$logs"
  rm -f "$logs"/fuzz-*.log
  corpus=$(realpath "$corpus")
  logs=$(realpath "$logs")
  local binary limits
  binary=$(realpath "$build/$target")
  read -ra limits <<<"$(long_run_limits "$target")"
  echo "== $target"
  local started=$SECONDS status=0
  (cd "$logs" && "$binary" -jobs="$jobs" -workers="$jobs" -runs=$(((runs + jobs - 1) / jobs)) "${limits[@]}" \
    -print_final_stats=1 -artifact_prefix="$logs/" "$corpus" >run.log 2>&1) || status=$?
  [ "$status" -eq 0 ] && { summarise_workers "$logs" $((SECONDS - started)) "$jobs"; return 0; }
  local failed
  failed=$(grep -l -E "==[0-9]+== ?ERROR|fuzz invariant broken" "$logs"/fuzz-*.log || true)
  # Ctrl-C stops every worker with "run interrupted": the runs so far, not a fault.
  if [ -z "$failed" ] && grep -q "run interrupted" "$logs"/run.log "$logs"/fuzz-*.log; then
    summarise_workers "$logs" $((SECONDS - started)) "$jobs"
    echo "fuzz: $target interrupted; its logs are in $logs" >&2
    return 130
  fi
  # shellcheck disable=SC2086 # one log name a line
  tail -n 60 ${failed:-$logs/run.log}
  echo "fuzz: $target found a fault; its logs are in $logs" >&2
  return 1
}

# summarise_workers LOGS SECONDS JOBS: the inputs every worker ran, together.
summarise_workers() {
  awk -v seconds="$2" -v jobs="$3" '
    /^stat::number_of_executed_units/ { runs += $2 }
    /^stat::average_exec_per_sec/ { rate += $2 }
    END { printf "%d runs in %d s on %d workers, %d inputs/s together\n", runs, seconds, jobs, rate }' "$1"/fuzz-*.log
}

case ${1:-smoke} in
  smoke)
    for target in "${targets[@]}"; do run_logged "$target" -max_total_time="${2:-10}"; done ;;
  long)
    chosen=("${@:4}")
    [ ${#chosen[@]} -gt 0 ] || chosen=("${targets[@]}")
    for target in "${chosen[@]}"; do run_parallel "$target" "${2:-10000000}" "${3:-4}"; done ;;
  *)
    run_target "$@" ;;
esac
