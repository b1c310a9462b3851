#!/usr/bin/env bash
# Real-time playback on a loaded machine: 128 tracks, a channel strip and a
# reverberator on 16 of them, played on the virtual real-time output while
# busy loops keep every core busy. Reports the underruns and late refills,
# first with the refill and device threads scheduled as the system allows,
# then, for comparison, with real-time scheduling and raised priorities taken
# away (CAP_SYS_NICE dropped, RLIMIT_RTPRIO and RLIMIT_NICE at 0).
#
# Usage: bench/playback_soak.sh [SECONDS] [BUILD_DIR]
#   SECONDS    length of each run (default 180)
#   BUILD_DIR  default build/default; playback_soak and the plug-ins are
#              brought up to date in it
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-180}
build=${2:-$repo/build/default}

if [[ ! -f $build/CMakeCache.txt ]]; then
    [[ $build == "$repo/build/default" ]] || { echo "playback_soak: $build is not a build folder" >&2; exit 1; }
    cmake --preset default -S "$repo" >/dev/null
fi
cmake --build "$build" -j2 --target playback_soak equalizerE compressorE stereodelayE reverbE >/dev/null
soak=$build/bin/playback_soak

hogs=()
start_hogs() {
    for _ in $(seq "$(nproc)"); do
        sh -c 'while :; do :; done' &
        hogs+=($!)
    done
}
stop_hogs() {
    ((${#hogs[@]})) || return 0
    kill "${hogs[@]}" 2>/dev/null || true
    wait "${hogs[@]}" 2>/dev/null || true
    hogs=()
}
trap stop_hogs EXIT INT TERM

# Runs a command without any way to raise a thread's scheduling.
without_raising() {
    if [[ $(id -u) == 0 ]]; then
        setpriv --inh-caps=-sys_nice --bounding-set=-sys_nice prlimit --rtprio=0:0 --nice=0:0 "$@"
    else
        prlimit --rtprio=0:0 --nice=0:0 "$@"
    fi
}

run() {
    local label=$1
    shift
    start_hogs
    echo "== $label, $(nproc) busy loops"
    "$@" "$soak" --steady "$seconds" || true
    stop_hogs
}

run "as the system allows"
run "without raised scheduling" without_raising
