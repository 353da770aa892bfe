#!/usr/bin/env bash
# The Debian package made by CPack: its contents and control data, an install and a removal in a
# scratch root (dpkg --root, the package's dependencies not checked there), and the systemd unit
# verified by systemd-analyze against the installed root.
#   package-test.sh BUILD_DIR
set -euo pipefail
build=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAILED: $*"; exit 1; }

(cd "$build" && cpack -G DEB -B "$scratch/out" >"$scratch/cpack.log" 2>&1) || { cat "$scratch/cpack.log"; fail "cpack"; }
deb=$(ls "$scratch"/out/*.deb)
contents=$(dpkg-deb -c "$deb")
for f in ./usr/bin/mold-monitor ./usr/bin/ioboard-sim ./usr/bin/judge-image ./usr/lib/systemd/system/mold-monitor.service \
         ./usr/share/mold-monitor/plant/index.html ./usr/share/mold-monitor/plant/vendor/mqtt.min.js \
         ./usr/share/mold-monitor/plant/vendor/mqtt-LICENSE.md ./usr/share/mold-monitor/plant/mosquitto-plant.conf; do
  grep -q " $f\$" <<<"$contents" || fail "$f is not in the package"
done
control=$(dpkg-deb -f "$deb")
for field in Package Version Architecture Maintainer Description Depends; do
  grep -q "^$field: ." <<<"$control" || fail "control field $field missing"
done
grep -q "^Depends:.*libqt5core5a" <<<"$control" || fail "Depends lacks the Qt libraries"

root="$scratch/root"
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status"
dpkg --root="$root" --force-depends --force-not-root -i "$deb" >"$scratch/dpkg.log" 2>&1 || { cat "$scratch/dpkg.log"; fail "dpkg -i"; }
[ -x "$root/usr/bin/mold-monitor" ] || fail "mold-monitor not installed"
# The unit is verified beside the system's own units (the targets it names), with the installed program.
verify="$scratch/verify"
mkdir -p "$verify/lib/systemd" "$verify/usr/bin"
cp -a /lib/systemd/system "$verify/lib/systemd/"
cp "$root/usr/lib/systemd/system/mold-monitor.service" "$verify/lib/systemd/system/"
cp "$root/usr/bin/mold-monitor" "$verify/usr/bin/"
systemd-analyze verify --root="$verify" "$verify/lib/systemd/system/mold-monitor.service" 2>"$scratch/verify.log" \
  || { cat "$scratch/verify.log"; fail "systemd-analyze verify"; }
if grep -v "^$" "$scratch/verify.log" | grep -q "mold-monitor.service"; then cat "$scratch/verify.log"; fail "the unit has warnings"; fi
dpkg --root="$root" --force-depends --force-not-root -r mold-monitor >>"$scratch/dpkg.log" 2>&1 || { cat "$scratch/dpkg.log"; fail "dpkg -r"; }
left=$(find "$root" -type f -not -path "$root/var/lib/dpkg/*" | head)
[ -z "$left" ] || fail "files left after removal: $left"
echo "1 passed, 0 failed"
