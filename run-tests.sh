#!/usr/bin/env bash
# Sets up, builds and runs every test: first in the normal build, then under
# AddressSanitizer and UndefinedBehaviorSanitizer, then the fuzz targets
# briefly on the seed corpus the tests wrote. "--quick" runs only the first.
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
[ "${1:-}" = "--quick" ] || scripts/fuzz.sh
