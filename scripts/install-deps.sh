#!/usr/bin/env bash
# Installs the Debian packages Zembrix needs to build and test; skips what is already there.
set -euo pipefail
packages=(build-essential cmake ninja-build pkg-config libncurses-dev libsndfile1-dev libopus-dev libogg-dev libasound2-dev libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev chromium chromium-driver python3-selenium tmux python3 clang libclang-rt-14-dev)
# The MQTT client library, and the broker and reader its tests start.
packages+=(libmosquitto-dev mosquitto mosquitto-clients)
# Readiness and the watchdog for systemd; the package and the tools that check it and its units.
packages+=(libsystemd-dev systemd dpkg-dev fakeroot lintian)
# DSP blocks for IQ input, and the call history database with its shell.
packages+=(libliquid-dev libsqlite3-dev sqlite3)
# Checking written recordings and the metrics page.
packages+=(sox ffmpeg prometheus)
# HTTPS uploads go through cpp-httplib built with OpenSSL (libssl-dev); the upload tests make their certificates with openssl.
packages+=(libssl-dev openssl)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
as_root=()
[ "$(id -u)" -ne 0 ] && as_root=(sudo)
"${as_root[@]}" apt-get update
DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y "${missing[@]}"
