#!/usr/bin/env bash
# Streams the Aravis GigE Vision camera simulator on loopback at 1920 x 1080 and 30 fps for a
# minute (or the seconds given) through the GenICam driver and prints what was lost.
# Usage: bash scripts/genicam-soak.sh [SECONDS]   (after a build in build/)
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_TO_RUN="${1:-60}"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target genicam-soak
SERIAL="SOAK$(printf '%05d' $(( $$ % 100000 )))"
arv-fake-gv-camera-0.8 -i 127.0.0.1 -s "$SERIAL" >/dev/null 2>&1 &
SIM=$!
trap 'kill "$SIM" 2>/dev/null || true' EXIT
sleep 1
./build/tools/genicam-soak/genicam-soak --serial "$SERIAL" --seconds "$SECONDS_TO_RUN"
