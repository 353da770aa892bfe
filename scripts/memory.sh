#!/usr/bin/env bash
# Peak resident memory of the monitor, in two runs:
#   1. the README's run command (IO board simulator, the two demo replay cameras), unattended and
#      offscreen, for SECONDS;
#   2. eight replay cameras of 1920 x 1080 demo pictures with 5 templates in each of the product and
#      mold-cavity detections of every camera, for SECONDS.
# Each run prints its peak (VmHWM of the monitor process) and, every TREND seconds, the resident
# size at that moment, so that growth over a long run shows as a trend.
#
# Usage: bash scripts/memory.sh [SECONDS] [TREND]      (defaults 60 and 10)
# MM_BUILD_DIR chooses the build folder (default build, as the run command builds it).
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_RUN=${1:-60}
TREND=${2:-10}
BUILD=${MM_BUILD_DIR:-build}
if [ "$BUILD" = build ]; then
  bash scripts/install-deps.sh
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build build -j"$(nproc)" --target mold-monitor ioboard-sim mm-demo-images mm-demo-setup
fi
SCRATCH=$(mktemp -d /tmp/mm-memory.XXXXXX)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$SCRATCH"' EXIT

# Follows the monitor process PID until it ends: a trend line every TREND seconds, then the peak.
watch_memory() {
  local pid=$1 label=$2 peak=0 start=$SECONDS
  while kill -0 "$pid" 2>/dev/null; do
    local rss hwm
    rss=$(awk '/^VmRSS/ {print $2}' "/proc/$pid/status" 2>/dev/null || echo 0)
    hwm=$(awk '/^VmHWM/ {print $2}' "/proc/$pid/status" 2>/dev/null || echo 0)
    [ -n "$hwm" ] && [ "$hwm" -gt "$peak" ] && peak=$hwm
    if [ -n "$rss" ] && [ "$rss" -gt 0 ]; then
      printf '%s: %4d s  resident %6.1f MB\n' "$label" $((SECONDS - start)) "$(echo "$rss / 1024" | bc -l)"
    fi
    for _ in $(seq 1 "$TREND"); do
      kill -0 "$pid" 2>/dev/null || break
      hwm=$(awk '/^VmHWM/ {print $2}' "/proc/$pid/status" 2>/dev/null || echo 0)
      [ -n "$hwm" ] && [ "$hwm" -gt "$peak" ] && peak=$hwm
      sleep 1
    done
  done
  printf '%s: peak resident %.1f MB\n' "$label" "$(echo "$peak / 1024" | bc -l)"
}

# Starts the monitor with the simulator's machine on a pseudo-terminal; prints the monitor's pid.
start_monitor() {
  local work=$1; shift
  "$BUILD/tools/ioboard-sim/ioboard-sim" --link "$work/ttyIO" --machine --operator-ms 3000 --no-stdin \
    > "$work/ioboard-sim.log" 2>&1 &
  for _ in $(seq 1 50); do [ -e "$work/ttyIO" ] && break; sleep 0.1; done
  "$BUILD/app/mold-monitor" -platform offscreen --workdir "$work" --unattended --dry-run-system \
    --io-device "$work/ttyIO" --quit-after "$SECONDS_RUN" "$@" > "$work/monitor.out" 2>&1 &
  echo $!
}

# 1. The README's run.
WORK1="$SCRATCH/readme"
mkdir -p "$WORK1"
REPLAY=$("$BUILD/tools/demo-images/mm-demo-setup" --out "$WORK1/demo" --workdir "$WORK1")
PID=$(start_monitor "$WORK1" --camera-replay "$REPLAY" --replay-fps 0.4)
watch_memory "$PID" "README run (2 cameras)"
wait "$PID" || true

# 2. Eight cameras at 1920 x 1080, 5 templates in each of 2 detections.
WORK2="$SCRATCH/eight"
mkdir -p "$WORK2"
"$BUILD/tools/demo-images/mm-demo-images" --out "$WORK2/fhd" --width 1920 --height 1080 >/dev/null
CAM1="$WORK2/fhd/camera1" CAM2="$WORK2/fhd/camera2"
LIST="$CAM1,$CAM2,$CAM1,$CAM2,$CAM1,$CAM2,$CAM1,$CAM2"
# Templates: 8-bit gray BMP files of the camera size (their content does not matter here).
python3 - "$WORK2" <<'PY'
import os, struct, sys
work = sys.argv[1]
w, h = 1920, 1080
row = (w + 3) & ~3
palette = b"".join(bytes((i, i, i, 0)) for i in range(256))
offset = 14 + 40 + len(palette)
header = struct.pack("<2sIHHI", b"BM", offset + row * h, 0, 0, offset)
info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 8, 0, row * h, 2835, 2835, 256, 0)
pixels = bytes([128]) * (row * h)
for c in range(1, 9):
    for d in (1, 2):
        folder = os.path.join(work, "cammer%d%d" % (c, d))
        os.makedirs(folder, exist_ok=True)
        for t in range(5):
            with open(os.path.join(folder, "template%d.bmp" % t), "wb") as f:
                f.write(header + info + palette + pixels)
PY
PID=$(start_monitor "$WORK2" --camera-replay "$LIST" --replay-fps 5)
watch_memory "$PID" "8 cameras 1920x1080"
wait "$PID" || true
