#!/usr/bin/env bash
# Sets up, builds and runs the main job: the mix engine demonstration.
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup.sh
scripts/build.sh default
exec build/default/bin/kvmix "$@"
