#!/usr/bin/env bash
# The Debian package as a user gets it: cpack builds it; it holds the
# programs, the manual page (every setting the program's own usage text
# lists, and its keys), the units and the example settings; lintian finds no
# error in it; systemd-analyze accepts both units as installed; and it
# installs (creating the zembrix user) and purges cleanly in a throwaway root.
set -u
build=$(cd "$1" && pwd)
. "$(dirname "$0")/../doubles/shell_test.sh"
skip_unless_installed "(scripts/install-deps.sh installs it)" cpack dpkg-deb dpkg-shlibdeps systemd-analyze man lintian
open_work_folder
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

(cd "$build" && cpack -G DEB -B "$work/out" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; fail "cpack"; exit 1; }
deb=$(ls "$work"/out/zembrix_*.deb)
[ -f "$deb" ] || { fail "no package"; exit 1; }

dpkg-deb --contents "$deb" | awk '{print $6}' | sed 's|^\./|/|' >"$work/contents"
for path in /usr/bin/zembrix /usr/bin/zembrix48 /usr/bin/zembrix-decode /usr/bin/zembrix-synth /usr/bin/zembrix-import \
  /usr/share/man/man1/zembrix.1.gz /lib/systemd/system/zembrix.service /lib/systemd/system/zembrix@.service \
  /etc/zembrix/zembrix.env /usr/lib/sysusers.d/zembrix.conf /usr/share/doc/zembrix/copyright; do
  grep -qx "$path" "$work/contents" || fail "$path not in the package"
done
dpkg-deb --info "$deb" conffiles | grep -qx /etc/zembrix/zembrix.env || fail "the settings are not a conffile"

lintian "$deb" >"$work/lintian" 2>&1
grep '^E:' "$work/lintian" && fail "lintian found errors"

mkdir "$work/unpacked"
dpkg-deb -x "$deb" "$work/unpacked"
# The manual page lists each setting the program's usage text does, and the keys.
squeeze() { tr -s ' \t' '  ' | sed 's/^ //'; }
man -l "$work/unpacked/usr/share/man/man1/zembrix.1.gz" 2>/dev/null | squeeze >"$work/manual"
printf '\n\n' | "$build/zembrix" --help 2>/dev/null | grep '^Set ' | squeeze >"$work/settings"
[ -s "$work/settings" ] || fail "no usage text"
while IFS= read -r line; do grep -qF -- "$line" "$work/manual" || fail "the manual page lacks: $line"; done <"$work/settings"
grep -q "TRACKSCREEN=none" "$work/manual" || fail "the manual page does not tell of TRACKSCREEN"
grep -q "Delay: wait on a call's channel" "$work/manual" || fail "the manual page has no keys"

# The units as installed, beside the system's own units they name.
cp -rn /lib/systemd/system/. "$work/unpacked/lib/systemd/system/"
units="$work/unpacked/lib/systemd/system"
systemd-analyze verify --root="$work/unpacked" --man=no "$units/zembrix.service" "$units/zembrix@site5.service" \
  >"$work/verify" 2>&1 || fail "systemd-analyze verify failed"
[ -s "$work/verify" ] && { cat "$work/verify"; fail "systemd-analyze verify complained"; }
for unit in zembrix.service zembrix@.service; do
  for line in Type=notify User=zembrix "SupplementaryGroups=dialout audio" Restart=on-failure ProtectSystem=strict \
    NoNewPrivileges=yes PrivateTmp=yes WatchdogSec=30 Environment=TRACKSCREEN=none; do
    grep -qx "$line" "$units/$unit" || fail "$unit lacks $line"
  done
done
grep -qx "EnvironmentFile=/etc/zembrix/zembrix.env" "$units/zembrix.service" || fail "zembrix.service's settings"
grep -qx "EnvironmentFile=/etc/zembrix/%i.env" "$units/zembrix@.service" || fail "zembrix@.service's settings"
grep -qx "ReadWritePaths=/var/lib/zembrix" "$units/zembrix.service" || fail "zembrix.service's files"

# Installed into an empty root that has only the groups the unit names, then purged.
if [ "$(id -u)" -eq 0 ]; then
  root="$work/root"
  mkdir -p "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/info" "$root/etc"
  : >"$root/var/lib/dpkg/status"
  printf 'root:x:0:0:root:/root:/bin/sh\n' >"$root/etc/passwd"
  printf 'root:x:0:\ndialout:x:20:\naudio:x:29:\n' >"$root/etc/group"
  in_root() { dpkg --root="$root" --force-script-chrootless --log=/dev/null "$@" >>"$work/dpkg.log" 2>&1; }
  in_root --force-depends -i "$deb" || { cat "$work/dpkg.log"; fail "the package does not install"; }
  grep -q '^zembrix:x:[0-9]*:[0-9]*:.*:/var/lib/zembrix:' "$root/etc/passwd" || fail "no zembrix system user"
  [ -x "$root/usr/bin/zembrix" ] || fail "zembrix not installed"
  in_root -P zembrix || { cat "$work/dpkg.log"; fail "the package does not purge"; }
  left=$(find "$root" -type f -not -path "$root/var/lib/dpkg/*" -not -path "$root/etc/*")
  [ -z "$left" ] || fail "left after purge: $left"
  [ -e "$root/etc/zembrix" ] && fail "/etc/zembrix left after purge"
else
  echo "skipped: installing into a throwaway root needs root"
fi

[ "$failures" -eq 0 ] && echo "ok"
exit "$((failures > 0))"
