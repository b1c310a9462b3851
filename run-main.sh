#!/usr/bin/env bash
# Sets up, builds and runs the main job: kvmix reports the engine, makes the
# demo song in ./demo (or the folder given), renders it to demo.wav and plays
# it on the default output.
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup.sh
scripts/build.sh default
folder=${1:-demo}
build/default/bin/kvmix
build/default/bin/kvmix demo "$folder"
exec build/default/bin/kvmix play "$folder/demo.KVM"
