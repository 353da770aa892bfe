#!/usr/bin/env bash
# Soak run of the whole monitor (not part of the tests): the IO board simulator plays the
# moulding machine on a pseudo-terminal, two replay cameras play the demo pictures, and the
# monitor runs as in production (offscreen, dialogs answered unattended, system actions logged).
#
#   scripts/soak.sh [CYCLES]        (default 1000)
#
# 1. Good pictures only: the machine must run CYCLES cycles without a stop, every permission in
#    time and taken back after each mold opening before it is given again.
# 2. A part left in the mold in every picture of camera 2: the machine must stop waiting for the
#    clamp permission with the alarm on, and no cycle may complete.
# 3. A short shot in every picture of camera 1: the machine must stop waiting for the ejector
#    permission with the alarm on.
# Prints a summary per phase and PASS or FAIL; the exit code is 0 only when every phase passed.
#
# MM_SOAK_BUILD: build folder to use (default build, RelWithDebInfo as scripts/run.sh builds it);
# MM_SOAK_NO_BUILD=1 uses it as it is. The work folders stay in a temporary folder for inspection.
set -euo pipefail
cd "$(dirname "$0")/.."
CYCLES=${1:-1000}
BUILD=${MM_SOAK_BUILD:-build}
if [ -z "${MM_SOAK_NO_BUILD:-}" ]; then
  bash scripts/install-deps.sh
  cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$BUILD" -j2 --target mold-monitor ioboard-sim mm-demo-setup
fi
ROOT=$(mktemp -d /tmp/mm-soak.XXXXXX)
echo "soak run in $ROOT ($CYCLES cycles)"

# The monitor's delays for the soak, in 0.1 s: debounce 1 (factory), product 1, mold 1 more.
# Nominal permission times after the mold open end follow from them.
DEBOUNCE=1 PRODUCT_DELAY=1 MOLD_DELAY=1
NOMINAL_EJECTOR_MS=$(( (DEBOUNCE + PRODUCT_DELAY) * 100 ))
NOMINAL_CLAMP_MS=$(( (DEBOUNCE + PRODUCT_DELAY + MOLD_DELAY) * 100 ))
# The mold stays closed 0.5 s (injection and cooling, shortened). The machine's ejector delay of
# 0.5 s is what the monitor has to take back the last cycle's permissions after the mold opened
# (debounce, the next pass of the cycle, the serial line): a permission the machine takes before
# that counts as unjudged.
SIM_TIMING=(--open-ms 50 --eject-delay-ms 500 --eject-ms 50 --close-ms 500 --permission-ms 5000)

SIM_PID= MONITOR_PID=
stop_all() {
  [ -n "$MONITOR_PID" ] && kill "$MONITOR_PID" 2>/dev/null && wait "$MONITOR_PID" 2>/dev/null || true
  [ -n "$SIM_PID" ] && kill "$SIM_PID" 2>/dev/null && wait "$SIM_PID" 2>/dev/null || true
  SIM_PID= MONITOR_PID=
}
trap stop_all EXIT

# start_phase NAME SIM-ARGS -- SETUP-ARGS: a fresh work folder with the demo setup and the
# phase's line-up, the simulator and the monitor.
start_phase() {
  local name=$1; shift
  local sim_args=() setup_args=()
  while [ "$1" != "--" ]; do sim_args+=("$1"); shift; done
  shift
  setup_args=("$@")
  WORK="$ROOT/$name"
  mkdir -p "$WORK"
  local folders
  folders=$("$BUILD/tools/demo-images/mm-demo-setup" --workdir "$WORK" --out "$WORK/demo" "${setup_args[@]}" 2>"$WORK/setup.log")
  python3 - "$WORK/PARAM.db" "$PRODUCT_DELAY $MOLD_DELAY 0 0 0 0 0 0" <<'EOF'
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
db.execute("update sysparam set value=? where name='trigInDelay'", (sys.argv[2],))
db.commit()
EOF
  "$BUILD/tools/ioboard-sim/ioboard-sim" --link "$WORK/ttyIO" --machine --no-stdin "${SIM_TIMING[@]}" "${sim_args[@]}" \
    > "$WORK/ioboard-sim.log" 2>&1 &
  SIM_PID=$!
  for _ in $(seq 1 50); do [ -e "$WORK/ttyIO" ] && break; sleep 0.1; done
  QT_QPA_PLATFORM=offscreen "$BUILD/app/mold-monitor" --workdir "$WORK" --dry-run-system --unattended \
    --io-device "$WORK/ttyIO" --camera-replay "$folders" --replay-fps 5 > "$WORK/monitor.log" 2>&1 &
  MONITOR_PID=$!
}

# wait_for SECONDS CONDITION...: true once the condition holds; false when the time is up or the
# monitor ended.
wait_for() {
  local deadline=$(( $(date +%s) + $1 )); shift
  while ! "$@"; do
    if [ "$(date +%s)" -ge "$deadline" ] || ! kill -0 "$MONITOR_PID" 2>/dev/null; then return 1; fi
    sleep 1
  done
}
sim_done() { ! kill -0 "$SIM_PID" 2>/dev/null; }
stopped_event() { grep -q '"event":"stopped"' "$WORK/ioboard-sim.log"; }
field() { python3 -c 'import json,sys; print(json.loads(sys.argv[1])[sys.argv[2]])' "$SUMMARY" "$1"; }
alarm_recorded() {
  python3 - "$WORK/RECORD.db" "$1" <<'EOF'
import sqlite3, sys
rows = sqlite3.connect(sys.argv[1]).execute("select remarks from RECORD").fetchall()
sys.exit(0 if any(r[0] == sys.argv[2] for r in rows) else 1)
EOF
}

# The monitor's own stop-latency record (delay expiry to the output word handed to the IO thread,
# and to the board's echo of it), as the monitor wrote it at its end.
latency_summary() {
  python3 - "$WORK/latency.json" <<'EOF' || echo "  no stop-latency record in $WORK"
import json, sys
r = json.load(open(sys.argv[1]))
for key, what in (("handed", "delay expiry to output word handed over"), ("echo", "delay expiry to the board's echo")):
    f = r[key]
    print(f"  stop latency, {what}: {f['count']} detections, median {f['medianUs'] / 1000:.2f} ms, "
          f"p99 {f['p99Us'] / 1000:.2f} ms, max {f['maxUs'] / 1000:.2f} ms")
print(f"  detections without an echo: {r['echoMissing']}")
EOF
}

RESULT=0
# check DESCRIPTION COMMAND...: PASS or FAIL with the description.
check() {
  local what=$1; shift
  if "$@"; then echo "  PASS: $what"; else echo "  FAIL: $what"; RESULT=1; fi
}
equals() { [ "$(field "$1")" = "$2" ]; }
all_in_time() { equals stops 0 && equals ejectorLate 0 && equals clampLate 0; }
all_fresh() { equals staleEjector 0 && equals staleClamp 0; }
reported_fresh() { equals staleReported 0; }
stopped_waiting_for() {
  equals cycles 0 && grep -q "\"event\":\"stopped\",\"n\":1,\"waiting\":\"$1\",\"alarm\":true" "$WORK/ioboard-sim.log"
}

echo "== phase 1: $CYCLES cycles with good pictures"
start_phase ok --cycles "$CYCLES" -- --part-left-every 0
wait_for $(( CYCLES * 10 + 60 )) sim_done || true
stop_all
python3 scripts/cycle-summary.py "$WORK/ioboard-sim.log" --nominal-ejector-ms "$NOMINAL_EJECTOR_MS" \
  --nominal-clamp-ms "$NOMINAL_CLAMP_MS" | sed 's/^/  /'
latency_summary
SUMMARY=$(python3 scripts/cycle-summary.py "$WORK/ioboard-sim.log" --json)
check "all $CYCLES cycles ran" equals cycles "$CYCLES"
check "no stop, no permission missed or late" all_in_time
check "every permission was taken back after the board reported the mold opening" reported_fresh
check "every permission was taken back after the mold opened before it was given" all_fresh

echo "== phase 2: a part left in the mold"
start_phase part-left -- --part-left-every 1
wait_for 60 stopped_event || true
sleep 3
stop_all
python3 scripts/cycle-summary.py "$WORK/ioboard-sim.log" | sed 's/^/  /'
SUMMARY=$(python3 scripts/cycle-summary.py "$WORK/ioboard-sim.log" --json)
check "the machine stopped in its first cycle without the clamp permission, alarm on" stopped_waiting_for clamp
check "the alarm is in the operation log" alarm_recorded "2号相机 报警"

echo "== phase 3: short shots"
start_phase short-shot -- --part-left-every 0 --short-shot-every 1
wait_for 60 stopped_event || true
sleep 3
stop_all
python3 scripts/cycle-summary.py "$WORK/ioboard-sim.log" | sed 's/^/  /'
SUMMARY=$(python3 scripts/cycle-summary.py "$WORK/ioboard-sim.log" --json)
check "the machine stopped in its first cycle without the ejector permission, alarm on" stopped_waiting_for ejector
check "the alarm is in the operation log" alarm_recorded "1号相机 报警"

if [ "$RESULT" = 0 ]; then echo "soak: PASS"; else echo "soak: FAIL (work folders in $ROOT)"; fi
exit "$RESULT"
