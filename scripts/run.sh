#!/usr/bin/env bash
# Installs what is missing, builds, and starts the monitor on its embedded defaults: a work
# folder next to the build (provisioned with the factory defaults on first start), simulated
# devices, and system actions only logged. Extra arguments go to the monitor.
#
# Unless --io-device is given, the IO board simulator plays the moulding machine on a
# pseudo-terminal linked at build/work/ttyIO; its input and output changes and cycles go to
# build/work/ioboard-sim.log.
# Unless --camera-replay is given, two replay cameras stream the demo mold pictures drawn into
# build/work/demo (empty mold, good part, short shot, part left in the mold).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target mold-monitor ioboard-sim mm-demo-images
WORK="$PWD/build/work"
mkdir -p "$WORK"

IO_ARGS=()
case " $* " in
  *" --io-device "*) ;;
  *)
    ./build/tools/ioboard-sim/ioboard-sim --link "$WORK/ttyIO" --machine --no-stdin \
      > "$WORK/ioboard-sim.log" 2>&1 &
    SIM_PID=$!
    trap 'kill "$SIM_PID" 2>/dev/null || true' EXIT
    for _ in $(seq 1 50); do [ -e "$WORK/ttyIO" ] && break; sleep 0.1; done
    IO_ARGS=(--io-device "$WORK/ttyIO")
    ;;
esac
CAMERA_ARGS=()
case " $* " in
  *" --camera-replay "*) ;;
  *) CAMERA_ARGS=(--camera-replay "$(./build/tools/demo-images/mm-demo-images --out "$WORK/demo")") ;;
esac
./build/app/mold-monitor --workdir "$WORK" --dry-run-system "${IO_ARGS[@]}" "${CAMERA_ARGS[@]}" "$@"
