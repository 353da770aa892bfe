#!/usr/bin/env bash
# Builds the benchmarks in release mode and runs them. Each program reports its figures as ratios
# to a baseline measured in the same run (a memcpy of the same data, or a comparable OpenCV call),
# because the machines are shared and noisy. Extra arguments go to every benchmark program, for
# example --benchmark_repetitions=5.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DMM_BUILD_TESTS=OFF >/dev/null
cmake --build build-bench -j"$(nproc)"
export QT_QPA_PLATFORM=offscreen
for program in $(find build-bench/bench -type f -executable -name 'bench_*' | sort); do
  echo "== $(basename "$program")"
  "$program" "$@"
done
