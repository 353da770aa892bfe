#!/usr/bin/env bash
# Installs what is missing, builds, and starts the monitor on its embedded defaults: a work
# folder next to the build (provisioned with the factory defaults on first start), simulated
# devices, and system actions only logged. Extra arguments go to the monitor.
#
# Unless --io-device is given, the IO board simulator plays the moulding machine on a
# pseudo-terminal linked at build/work/ttyIO, with an operator who opens the safety door when the
# machine stands still; its input and output changes and cycles go to build/work/ioboard-sim.log and a summary of
# the cycles is printed when the monitor ends.
# Unless --camera-replay is given, two replay cameras play the demo line-up drawn into
# build/work/demo (camera 1: a good part every cycle; camera 2: the empty mold, and a part left in
# the mold in one picture of ten), and cameras 1 and 2 of a work folder without regions or
# templates get the demo's regions and templates.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target mold-monitor qlt_xls ioboard-sim mm-demo-images mm-demo-setup
WORK="$PWD/build/work"
mkdir -p "$WORK"

IO_ARGS=()
SIM_PID=
case " $* " in
  *" --io-device "*) ;;
  *)
    ./build/tools/ioboard-sim/ioboard-sim --link "$WORK/ttyIO" --machine --operator-ms 3000 --no-stdin \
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
  *)
    CAMERA_ARGS=(--camera-replay "$(./build/tools/demo-images/mm-demo-setup --out "$WORK/demo" --workdir "$WORK")")
    # One picture every 2.5 s: about one machine cycle per picture.
    case " $* " in *" --replay-fps "*) ;; *) CAMERA_ARGS+=(--replay-fps 0.4) ;; esac
    ;;
esac
# A package staged by the monitor (update, factory reset) is unpacked by the update step first,
# into build/versions (current -> the unpacked version); unsafe or broken packages are refused.
# This run goes on with the program it just built.
python3 ./build/app/mm-update-step --stage "$WORK" --root "$PWD/build/versions" ||
  echo "run: the update step failed; the present version starts" >&2
status=0
./build/app/mold-monitor --workdir "$WORK" --dry-run-system "${IO_ARGS[@]}" "${CAMERA_ARGS[@]}" "$@" || status=$?
if [ -n "$SIM_PID" ]; then
  kill "$SIM_PID" 2>/dev/null || true
  wait "$SIM_PID" 2>/dev/null || true
  python3 scripts/cycle-summary.py "$WORK/ioboard-sim.log" || true
fi
exit "$status"
