#!/usr/bin/env bash
# Sets up, builds and runs the main job. On a desktop (an X display that
# answers) it makes the demo song in ./demo (or the folder given) and opens
# it in the desktop program. Without one, kvmix reports the engine, makes the
# demo song, renders it to demo.wav and plays it on the default output.
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup.sh
scripts/build.sh default
folder=${1:-demo}
if [ -n "${DISPLAY:-}" ] && xdotool getdisplaygeometry >/dev/null 2>&1; then
  build/default/bin/kvmix demo "$folder"
  exec build/default/bin/kvp32e "$(realpath "$folder/demo.KVM")"
fi
build/default/bin/kvmix
build/default/bin/kvmix demo "$folder"
exec build/default/bin/kvmix play "$folder/demo.KVM"
