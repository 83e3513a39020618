#!/usr/bin/env bash
# The tracker on a terminal too small for its screen: it says so and waits for
# Enter; Ctrl-C there ends it like Enter would, with code 1, and the terminal
# is handed back (the alternate screen left).
set -u
build=$1
work=$(mktemp -d)
trap 'kill "$runner" 2>/dev/null; rm -rf "$work"' EXIT
if ! command -v script >/dev/null; then
  echo "script(1) is not installed; skipping"
  exit 0
fi

# The keyboard stays open and silent while the tracker waits: a pipe held open here.
mkfifo "$work/keys"
exec 3<>"$work/keys"
env TRACKENV= TRACKSCAN=NONE TRACKSCANPORT=None TRACKSLICERPORT=None \
  script -qfec "stty rows 20 cols 80; exec $build/zembrix" "$work/typescript" <"$work/keys" >/dev/null 2>&1 &
runner=$!
for _ in $(seq 100); do
  grep -q "need 43 row mode" "$work/typescript" 2>/dev/null && break
  sleep 0.1
done
grep -q "need 43 row mode" "$work/typescript" || { echo "FAIL: no message on a 20-row terminal"; exit 1; }
pid=$(pgrep -P "$runner" -f "zembrix$") || { echo "FAIL: the tracker is not waiting"; exit 1; }
kill -INT "$pid"
for _ in $(seq 100); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$pid" 2>/dev/null; then
  echo "FAIL: Ctrl-C did not end the wait"
  exit 1
fi
wait "$runner"
code=$?
[ "$code" -eq 1 ] || { echo "FAIL: exit code $code, not 1"; exit 1; }
grep -q $'\e\[?1049l' "$work/typescript" || { echo "FAIL: the terminal was not handed back"; exit 1; }
# The message outlives the screen: it follows the hand-back, with the terminal's size.
after=$(sed -n $'s/.*\e\[?1049l//p' "$work/typescript" | tr -d '\r')
case "$after" in
  *"need 43 row mode! (this terminal gives 20 rows"*) ;;
  *) echo "FAIL: the message is not in the terminal's history after the hand-back: $after"; exit 1 ;;
esac
echo "ok"
