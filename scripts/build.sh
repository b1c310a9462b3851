#!/usr/bin/env bash
# Configures and builds one preset (default or asan).
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-default}
extra=()
[ -n "${CI:-}" ] && extra+=(-DTRV_WERROR=ON)
cmake --preset "$preset" "${extra[@]}" >/dev/null
cmake --build --preset "$preset"
