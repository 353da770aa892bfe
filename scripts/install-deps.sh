#!/usr/bin/env bash
# Installs the Debian packages the monitor, its tools, tests and benchmarks need, plus any
# further packages named as arguments (the fuzz script adds clang this way).
# Safe to run again: packages already present are left alone.
set -euo pipefail
PKGS=(
  build-essential cmake pkg-config git ca-certificates
  libgtest-dev libgmock-dev libbenchmark-dev
  qtbase5-dev qtbase5-dev-tools libqt5sql5-sqlite libqt5serialport5-dev libqt5charts5-dev
  libopencv-dev libgoogle-glog-dev libqcustomplot-dev libjsoncpp-dev libxlsxwriter-dev
  sqlite3 fonts-wqy-microhei python3 tar
  xvfb xauth x11-utils xdotool
  aravis-tools libaravis-dev libusb-1.0-0-dev
  mosquitto libmosquitto-dev chromium
  "$@"
)
missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
  exit 0
fi
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
