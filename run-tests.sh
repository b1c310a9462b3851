#!/usr/bin/env bash
# Sets up, builds and runs every test: first in the normal build, then under
# AddressSanitizer and UndefinedBehaviorSanitizer, then the engine's tests
# under ThreadSanitizer, then the fuzz targets briefly on the seed corpus the
# tests wrote. "--quick" runs only the first.
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup.sh
presets=(default asan)
[ "${1:-}" = "--quick" ] && presets=(default)
for preset in "${presets[@]}"; do
  echo "== $preset build"
  scripts/build.sh "$preset"
  ctest --preset "$preset" -j2
done
if [ "${1:-}" != "--quick" ]; then
  echo "== tsan build (the engine's tests)"
  scripts/build.sh tsan
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/tests/tsan.supp" \
    build/tsan/bin/engine_tests --gtest_brief=1
  scripts/fuzz.sh
fi
