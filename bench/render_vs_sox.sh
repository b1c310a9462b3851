#!/usr/bin/env bash
# Times `kvmix render` against `sox -m` on the same sixteen 5-minute tracks
# (44.1 kHz, 16-bit stereo), first plain, then with an effect chain on the
# first 8 tracks: a channel strip (equaliser, compressor, stereo delay), and
# a reverberator with a stereo delay inserted on each of them (heavier than
# the usual reverb on an auxiliary bus). One run each.
#
# Both sides do a plain sum: sox divides each input by the input count
# unless told otherwise, so every input is given `-v 1`. The tracks are quiet
# (-30 dBFS sines) so that neither side clips.
#
# Usage: bench/render_vs_sox.sh [BUILD_DIR]   (default: build/default)
# The build folder is configured with the default preset when it does not
# exist yet; kvmix and the effect plug-ins are brought up to date in it.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$repo/build/default}
tracks=16
effect_tracks=8
seconds=300

command -v sox >/dev/null || { echo "render_vs_sox: sox is not installed (Debian package sox)" >&2; exit 1; }

if [[ ! -f $build/CMakeCache.txt ]]; then
    [[ $build == "$repo/build/default" ]] || { echo "render_vs_sox: $build is not a build folder" >&2; exit 1; }
    cmake --preset default -S "$repo" >/dev/null
fi
cmake --build "$build" -j2 --target kvmix reverbE stereodelayE equalizerE compressorE >/dev/null
kvmix=$build/bin/kvmix

work=$(mktemp -d "${TMPDIR:-/tmp}/render_vs_sox.XXXXXX")
trap 'rm -rf "$work"' EXIT
# kvmix keeps its settings in this folder, so no user profile changes which
# effects it loads.
export MOVANE_CONFIG_DIR=$work

# Wall-clock seconds of a command, its output discarded.
seconds_of() {
    local start end
    start=$(date +%s%N)
    "$@" >/dev/null
    end=$(date +%s%N)
    awk -v ns=$((end - start)) 'BEGIN { printf "%.2f", ns / 1e9 }'
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }

echo "Synthesising $tracks tracks of $seconds s in $work ..."
inputs=()
sox_inputs=()
for ((i = 1; i <= tracks; i++)); do
    file=$work/track$i.wav
    sox -n -r 44100 -c 2 -b 16 "$file" synth "$seconds" sine $((110 * i)) sine $((110 * i + 3)) gain -30
    inputs+=("$file")
    sox_inputs+=(-v 1 "$file")
done
"$kvmix" new "$work/mix.KVM" "${inputs[@]}" >/dev/null

sox_time=$(seconds_of sox -m "${sox_inputs[@]}" "$work/sox.wav")
plain_time=$(seconds_of "$kvmix" render "$work/mix.KVM" -o "$work/kvmix.wav")
rm -f "$work/kvmix.wav"
strip_time=$(seconds_of "$kvmix" render "$work/mix.KVM" -o "$work/kvmix-strip.wav" \
    --effect Equalizer --effect Compressor --effect "Stereo Delay" --effect-tracks "$effect_tracks")
rm -f "$work/kvmix-strip.wav"
effect_time=$(seconds_of "$kvmix" render "$work/mix.KVM" -o "$work/kvmix-fx.wav" \
    --effect Reverberator --effect "Stereo Delay" --effect-tracks "$effect_tracks")

printf '%-58s %8s s\n' "sox -m, $tracks tracks (plain sum)" "$sox_time"
printf '%-58s %8s s   %s x sox\n' "kvmix render, $tracks tracks" "$plain_time" "$(ratio "$plain_time" "$sox_time")"
printf '%-58s %8s s   %s x sox\n' "kvmix render, $tracks tracks, EQ + compressor + delay on $effect_tracks" \
    "$strip_time" "$(ratio "$strip_time" "$sox_time")"
printf '%-58s %8s s   %s x sox\n' "kvmix render, $tracks tracks, reverb + delay on $effect_tracks" \
    "$effect_time" "$(ratio "$effect_time" "$sox_time")"
