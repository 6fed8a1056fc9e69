#!/usr/bin/env bash
# The Debian package as a sysop gets it: cpack builds it from this build,
# its control data declares what it needs, it holds the door, the tools,
# the front door, the service, the man page and the sample installation,
# and unpacked into a scratch root the installed front door serves a
# telnet caller with the installed door on the installed sample.
source "$(dirname "$0")/lib.bash"
source "$(dirname "$0")/callers/minihost.bash"
(cd "$KIT_BINARY_DIR" && cpack -G DEB -B "$WORK/pkg" >"$WORK/cpack.log" 2>&1) || { cat "$WORK/cpack.log" >&2; fail "cpack"; }
deb=$(ls "$WORK"/pkg/krvsent_*_*.deb)

info=$(dpkg-deb -I "$deb")
for field in "Package: krvsent" "Section: net" "Depends: .*tmux" "Depends: .*libc6" "Depends: .*libncursesw6"; do
  grep -q -- "^ $field" <<<"$info" || fail "control: no '$field' in: $info"
done
contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
for file in usr/bin/krvsent usr/bin/krv-hostfile usr/bin/krv-minihost usr/share/man/man1/krvsent.1 \
  usr/lib/systemd/system/krv-minihost.service usr/share/krvsent/examples/krv-minihost.default \
  usr/share/krvsent/examples/make-host-files usr/share/krvsent/examples/node/KRV_SP10.ANS \
  usr/share/krvsent/examples/bbs; do
  grep -qx -- "\./$file/\?" <<<"$contents" || fail "the package has no $file"
done
grep -q "build-test\|$KIT_SOURCE_DIR" <<<"$contents" && fail "the package holds a build path"

root=$WORK/root
dpkg-deb -x "$deb" "$root"
unit=$root/usr/lib/systemd/system/krv-minihost.service
grep -qx 'ExecStart=/usr/bin/krv-minihost $KRV_MINIHOST_OPTIONS' "$unit" || fail "the unit's ExecStart: $(grep Exec "$unit")"
if command -v systemd-analyze >/dev/null; then
  # The programs are in the scratch root, not in /usr: only what is wrong
  # with the unit itself counts.
  if systemd-analyze verify --man=no "$unit" 2>&1 | grep -v "is not executable" | grep .; then fail "the unit"; fi
fi

# The sample installation from the package, the door and the front door
# from the package.
examples=$root/usr/share/krvsent/examples
cp -r "$examples/bbs" "$examples/node" "$WORK/"
"$examples/make-host-files" "$WORK/bbs" "$root/usr/bin/krv-hostfile" >/dev/null
MINIHOST=$root/usr/bin/krv-minihost HOST_DOOR=$root/usr/bin/krvsent start_minihost --nodes 1 --board krv-package
mapfile -t steps < <(one_string_steps "Deb Ian" "from the package")
caller deb "${steps[@]}" || fail "the call through the installed front door"
grep -aq 'Your sent-by string: "FROM THE PACKAGE"' "$WORK/deb.txt" || fail "the goodbye"
stop_minihost
echo "host_package: ok"
