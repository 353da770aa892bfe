#!/usr/bin/env bash
# Fuzzes the IO board frame parser with libFuzzer for a bounded time (default 60 s).
# Any input that breaks it is kept in tests/io/fuzz-regressions/, where the unit tests replay it.
#   scripts/fuzz-io.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_TO_RUN="${1:-60}"
OUT="build-io/fuzz"
mkdir -p "$OUT/corpus" tests/io/fuzz-regressions
bash scripts/install-deps.sh clang
clang++ -std=c++17 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I. tests/io/FrameParserFuzz.cpp io/FrameParser.cpp -o "$OUT/frame-parser-fuzz"
# A few seeds: a clean status frame, one after noise, a broken one.
printf '\x07\x5f\x02\x05\x00\x00\x00\x66\xf5' > "$OUT/corpus/seed-status"
printf '\x03\x00\x5f\x5f\x02\x05\x00\x00\x00\x66\xf5\x5f\x02' > "$OUT/corpus/seed-noise"
printf '\x01\x5f\x02\x05\x00\x00\x00\x67\xf5' > "$OUT/corpus/seed-bad-checksum"
"$OUT/frame-parser-fuzz" "$OUT/corpus" -max_total_time="$SECONDS_TO_RUN" -max_len=8192 \
  -artifact_prefix=tests/io/fuzz-regressions/ -print_final_stats=1
