#!/usr/bin/env bash
# Installs what is missing, builds, and starts the monitor on its embedded defaults: a work
# folder next to the build (provisioned with the factory defaults on first start), simulated
# devices, and system actions only logged. Extra arguments go to the monitor.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target mold-monitor
WORK="$PWD/build/work"
mkdir -p "$WORK"
exec ./build/app/mold-monitor --workdir "$WORK" --dry-run-system "$@"
