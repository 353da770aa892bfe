#!/usr/bin/env bash
# Measures what the monitor costs the machine while nothing happens.
#
#   bash scripts/idle-cpu.sh [SECONDS]        (default 30)
#
# Starts the monitor the way scripts/run.sh does (the IO board simulator in machine mode on a
# pseudo-terminal, two replay cameras streaming the demo mold pictures at the default rate,
# system actions only logged), but unattended and on the offscreen platform, in its own work
# folder. After a warm-up of WARMUP seconds (default 5: start-up and the first round of pictures)
# it measures SECONDS of running and prints the CPU share of the monitor process in percent of one
# core: the growth of utime + stime in /proc/<pid>/stat over the wall time between the two reads.
#
# MM_BUILD_DIR names the build folder (default build, a RelWithDebInfo build as run.sh makes).
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_TO_RUN="${1:-30}"
WARMUP="${WARMUP:-5}"
BUILD="${MM_BUILD_DIR:-build}"
case "$SECONDS_TO_RUN" in ''|*[!0-9]*) echo "idle-cpu: SECONDS must be a whole number" >&2; exit 2 ;; esac

bash scripts/install-deps.sh >/dev/null
cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD" -j2 --target mold-monitor ioboard-sim mm-demo-images >/dev/null

WORK="$PWD/$BUILD/work-idle"
mkdir -p "$WORK"
"./$BUILD/tools/ioboard-sim/ioboard-sim" --link "$WORK/ttyIO" --machine --no-stdin \
  > "$WORK/ioboard-sim.log" 2>&1 &
SIM_PID=$!
MONITOR_PID=""
cleanup() {
  [ -n "$MONITOR_PID" ] && kill "$MONITOR_PID" 2>/dev/null || true
  kill "$SIM_PID" 2>/dev/null || true
}
trap cleanup EXIT
for _ in $(seq 1 50); do [ -e "$WORK/ttyIO" ] && break; sleep 0.1; done
FOLDERS="$("./$BUILD/tools/demo-images/mm-demo-images" --out "$WORK/demo")"

QT_QPA_PLATFORM=offscreen "./$BUILD/app/mold-monitor" --workdir "$WORK" --dry-run-system --unattended \
  --io-device "$WORK/ttyIO" --camera-replay "$FOLDERS" \
  --quit-after "$((WARMUP + SECONDS_TO_RUN + 3))" > "$WORK/monitor.log" 2>&1 &
MONITOR_PID=$!

# utime + stime in clock ticks; the fields after the command name, which may hold spaces.
cpu_ticks() {
  local stat rest
  stat="$(cat "/proc/$MONITOR_PID/stat")"
  rest="${stat##*) }"
  awk '{ print $12 + $13 }' <<<"$rest"
}
now_ns() { date +%s%N; }

sleep "$WARMUP"
kill -0 "$MONITOR_PID" 2>/dev/null || { echo "idle-cpu: the monitor ended early, see $WORK/monitor.log" >&2; exit 1; }
t0="$(now_ns)"; c0="$(cpu_ticks)"
sleep "$SECONDS_TO_RUN"
kill -0 "$MONITOR_PID" 2>/dev/null || { echo "idle-cpu: the monitor ended early, see $WORK/monitor.log" >&2; exit 1; }
t1="$(now_ns)"; c1="$(cpu_ticks)"
HZ="$(getconf CLK_TCK)"

awk -v c="$((c1 - c0))" -v hz="$HZ" -v ns="$((t1 - t0))" \
  'BEGIN { printf "idle monitor: %.1f %% of one core over %.1f s (two replay cameras, default rate)\n", 100 * (c / hz) / (ns / 1e9), ns / 1e9 }'
# The monitor ends by itself a moment later (--quit-after); only one that hangs is stopped.
for _ in $(seq 1 300); do kill -0 "$MONITOR_PID" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$MONITOR_PID" 2>/dev/null; then
  echo "idle-cpu: the monitor did not end by itself; stopped (see $WORK/monitor.log)" >&2
  kill "$MONITOR_PID" 2>/dev/null || true
fi
wait "$MONITOR_PID" 2>/dev/null || true
MONITOR_PID=""
