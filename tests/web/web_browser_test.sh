#!/usr/bin/env bash
# The web view in a real browser: the tracker plays the demo scene at real
# speed with TRACKWEB set, in a terminal of 80x43 (tmux), while headless
# Chromium loads the page at desktop and at phone size and looks for the
# scene's calls (tests/web/web_browser_test.py). The screenshots are kept in
# <build>/test-artifacts.
set -u
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
. "$repo/tests/doubles/terminal.sh"
need_browser

# Titles are the user's own text: the page never hands them to the HTML parser.
if grep -n "innerHTML\|outerHTML\|insertAdjacentHTML\|document.write" "$repo"/web/*.js; then
  echo "FAIL: the page's script writes HTML"
  exit 1
fi

open_terminal web
port=$(free_port)

"$build/zembrix-synth" --scene demo --seconds 120 --rate 24000 --snr 14 --dc 0.05 --ppm 80 "$work/demo.wav" >/dev/null ||
  { echo "FAIL: zembrix-synth could not make the demo scene"; exit 1; }
cp "$repo"/scripts/demo/* "$work/"
start_tracker "$work" TRACKSLICERAUDIO="$work/demo.wav" TRACKSCAN=AR8000 TRACKSCANPORT=None TRACKWEB=127.0.0.1:$port

# A second tracker on the same port is refused at start-up, by the setting's name.
listening=false
for _ in $(seq 100); do
  if "$python" -c "import socket; socket.create_connection(('127.0.0.1', $port), 1)" 2>/dev/null; then
    listening=true
    break
  fi
  sleep 0.1
done
$listening || { echo "FAIL: nothing listens on TRACKWEB's port $port"; cat "$work/stderr"; exit 1; }
refused=$(cd "$work" && env TRACKENV= TRACKSCAN=NONE TRACKSCANPORT=None TRACKWEB=127.0.0.1:$port "$build/zembrix" </dev/null 2>&1)
code=$?
if [ $code -ne 1 ] || [ "$refused" != "zembrix: TRACKWEB=127.0.0.1:$port: port $port is in use" ]; then
  echo "FAIL: a port in use was not refused by name (exit $code): $refused"
  exit 1
fi

mkdir -p "$build/test-artifacts"
"$python" "$here/web_browser_test.py" "http://127.0.0.1:$port/" "$build/test-artifacts" || {
  echo "the tracker's screen:"
  screen_text
  exit 1
}
[ -f "$work/exit" ] && { echo "FAIL: the tracker ended early: $(cat "$work/exit")"; cat "$work/stderr"; exit 1; }
echo "ok"
