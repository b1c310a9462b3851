#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each one briefly, starting from
# the seed corpus that the engine tests wrote into build/default/fuzz-seeds.
# FUZZ_SECONDS sets the time per target (default 30).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh fuzz
seconds=${FUZZ_SECONDS:-30}
for pair in wave_probe:wave mix_load:mix project_read:project; do
  target=${pair%%:*}
  corpus=${pair##*:}
  seeds=build/default/fuzz-seeds/$corpus
  work=build/fuzz/corpus/$corpus
  mkdir -p "$seeds" "$work"
  echo "== fuzz_$target for ${seconds}s"
  build/fuzz/bin/fuzz_$target -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 "$work" "$seeds" 2>&1 | tail -n 12
  [ "${PIPESTATUS[0]}" -eq 0 ] || { echo "fuzz_$target found a fault"; exit 1; }
done
