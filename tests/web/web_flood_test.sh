#!/usr/bin/env bash
# A flood of idle and slow connections to the web view, as a user meets it:
# the tracker plays the demo scene in a terminal of 80x43 (tmux) with 1024
# descriptors at most and TRACKWEB on every address, while 1000 idle and 50
# slow connections are held open. The page is still served, S saves the group
# file and Q Q saves and quits at once, with the connections still open.
set -u
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
. "$repo/tests/doubles/terminal.sh"
skip_unless_installed "(Debian package tmux)" tmux python3

open_terminal web-flood
port=$(free_port)
"$build/zembrix-synth" --scene demo --seconds 60 --rate 24000 "$work/demo.wav" >/dev/null 2>&1 ||
  { echo "FAIL: zembrix-synth could not make the demo scene"; exit 1; }
cp "$repo"/scripts/demo/* "$work/"
# The usual limit, soft and hard alike, so that it cannot be raised.
tracker_folders+=("$session:$work")
new_terminal "$session" "$work" \
  "ulimit -n 1024; env TRACKENV= TRACKSLICERAUDIO='$work/demo.wav' TRACKSCAN=NONE TRACKSCANPORT=None \
TRACKWEB=0.0.0.0:$port '$build/zembrix' 2>'$work/stderr'; echo \"exit \$?\" >'$work/exit'; sleep 60"
fail() {
  echo "FAIL: $1"
  screen_text
  cat "$work/stderr" 2>/dev/null
  exit 1
}

row43_says() { response_row | grep -Fq "$1"; }
wait_for 100 row43_says "TRACKWEB 0.0.0.0:$port is open to the network: anyone on it can read the page" ||
  fail "row 43 does not say that the page is open to the network"
wait_for 100 screen_has "^SysId: 0005 .*Demo County" || fail "the demo site is not on the screen"

cat >"$work/flood.py" <<'PYTHON'
import os, resource, socket, sys, time
port, ready, stop = int(sys.argv[1]), sys.argv[2], sys.argv[3]
resource.setrlimit(resource.RLIMIT_NOFILE, (4096, max(4096, resource.getrlimit(resource.RLIMIT_NOFILE)[1])))
held = []
flood_until = time.time() + 10
for i in range(1050):
    if time.time() > flood_until:
        break
    try:
        s = socket.create_connection(("127.0.0.1", port), 2)
        if i >= 1000:
            s.sendall(b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ")
        held.append(s)
    except OSError:
        pass
answer = b""
try:
    page = socket.create_connection(("127.0.0.1", port), 2)
    page.settimeout(3)
    page.sendall(b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n")
    while True:
        chunk = page.recv(65536)
        if not chunk:
            break
        answer += chunk
except OSError:
    pass
with open(ready, "w") as out:
    out.write(answer.split(b"\r\n", 1)[0].decode("latin-1") or "no answer")
deadline = time.time() + 60
while not os.path.exists(stop) and time.time() < deadline:
    for s in held[-50:]:
        try:
            s.send(b"x")
        except OSError:
            pass
    time.sleep(0.5)
PYTHON
start_helper python3 "$work/flood.py" "$port" "$work/flood-ready" "$work/flood-stop"
wait_for 200 test -s "$work/flood-ready" || fail "the flood of connections was not made"

before=$(stat -c %Y.%s "$work/0005Grp.txt")
keys S
wait_for 100 test -f "$work/0005Grp.bak" || fail "S did not save the group file with the connections open"
[ -f "$work/exit" ] && fail "the tracker ended on S: $(tracker_exit "$work")"
keys q
wait_for 100 menu_shows "Q to save and quit" || fail "q did not open the quit prompt"
keys Q
wait_for 30 test -f "$work/exit" || fail "Q Q did not end the tracker within 3 s with the connections open"
[ "$(tracker_exit "$work")" = "exit 0" ] || fail "Q Q ended the tracker with $(tracker_exit "$work")"
: >"$work/flood-stop"
[ "$(cat "$work/flood-ready")" = "HTTP/1.1 200 OK" ] || fail "past the flood the page was answered: $(cat "$work/flood-ready")"
echo "ok"
