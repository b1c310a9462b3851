#!/usr/bin/env bash
# Sets up, builds and runs the main job: kvmix reports the engine, then makes
# the demo song in ./demo (or the folder given) and renders it to demo.wav.
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup.sh
scripts/build.sh default
build/default/bin/kvmix
exec build/default/bin/kvmix demo "${1:-demo}"
