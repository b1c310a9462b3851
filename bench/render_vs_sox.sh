#!/usr/bin/env bash
# Compares the CPU time (user + system, the command and its children) of
# `kvmix render` with the tools people use for the same job, on sixteen
# stereo tracks of 5 minutes (44.1 kHz, 16-bit, -30 dBFS sines, so no side
# clips), each on its own track of the mix:
#
#   - `kvmix render` of the 16 tracks against `sox -m` (every input given
#     `-v 1`: sox would divide each by the input count) and against `cat`
#     reading the same files, the least any mixer must spend on them;
#   - each effect on the first 8 tracks against sox mixing the same tracks
#     with its nearest effect on each of those 8 (a `sox FILE -p EFFECT` pipe
#     per track, so both sides run 8 instances);
#   - an ADPCM render against FFmpeg's Microsoft ADPCM encoder on the rendered
#     PCM file; kvmix making ADPCM of that file too (a mix of it alone); and
#     the encoders alone: adpcm_bench against FFmpeg encoding to nothing less
#     FFmpeg only decoding;
#   - a render of one track against sox converting that track.
#
# Each side runs RUNS times (at least 5), the sides of a comparison
# alternating, and the medians are reported: the machine may be shared.
# Last, the start-up of `kvmix --version`: CPU time and resident memory.
#
# Usage: bench/render_vs_sox.sh [BUILD_DIR]   (default: build/default)
#   RUNS=N        runs of each side (default 5)
#   SECONDS_LONG  length of the tracks in seconds (default 300)
#   INPUTS=DIR    keep the synthesised tracks and mixes in DIR and reuse them
#   KVMIX=FILE    time this kvmix instead of BUILD_DIR's (nothing is built;
#                 ADPCM_BENCH=FILE names the encoder benchmark to run with it)
#   EFFECTS=0     leave out the effect comparisons
# The build folder is configured with the default preset when it does not
# exist yet; kvmix and the effect plug-ins are brought up to date in it.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$repo/build/default}
runs=${RUNS:-5}
seconds=${SECONDS_LONG:-300}
tracks=16
effect_tracks=8

for tool in sox ffmpeg; do
    command -v $tool >/dev/null || { echo "render_vs_sox: $tool is not installed (Debian package $tool)" >&2; exit 1; }
done
((runs >= 5)) || { echo "render_vs_sox: RUNS must be at least 5" >&2; exit 1; }

if [[ -n ${KVMIX:-} ]]; then
    kvmix=$KVMIX
else
    if [[ ! -f $build/CMakeCache.txt ]]; then
        [[ $build == "$repo/build/default" ]] || { echo "render_vs_sox: $build is not a build folder" >&2; exit 1; }
        cmake --preset default -S "$repo" >/dev/null
    fi
    cmake --build "$build" -j2 --target kvmix reverbE stereodelayE equalizerE compressorE bandpassE ensembleE \
        noisegateE panmoverE tapeechoE vibratoE >/dev/null
    kvmix=$build/bin/kvmix
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/render_vs_sox.XXXXXX")
trap 'rm -rf "$work"' EXIT
inputs=${INPUTS:-$work/inputs}
mkdir -p "$inputs"
# kvmix keeps its settings in this folder, so no user profile changes which
# effects it loads.
export MOVANE_CONFIG_DIR=$work

# The CPU seconds of a command and the children it waited for, its output
# discarded; a failing command ends the benchmark.
cpu_seconds() {
    local TIMEFORMAT='%3U %3S' times
    if ! times=$( { time "$@" >/dev/null 2>"$work/last.err"; } 2>&1); then
        echo "render_vs_sox: failed: $*" >&2
        cat "$work/last.err" >&2
        exit 1
    fi
    awk -v u="${times% *}" -v s="${times#* }" 'BEGIN { printf "%.3f", u + s }'
}

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }

# Runs the commands named by the functions given, one after another, RUNS
# times, and sets medians[i] to the median CPU seconds of the i-th.
compare() {
    local -a times=()
    local run i
    for ((run = 0; run < runs; ++run)); do
        for ((i = 0; i < $#; ++i)); do
            times[i]+=" $(cpu_seconds "${@:i+1:1}")"
            rm -f "$work"/out*
        done
    done
    medians=()
    for ((i = 0; i < $#; ++i)); do
        # shellcheck disable=SC2086
        medians[i]=$(median ${times[i]})
    done
}

echo "Tracks: $tracks x $seconds s in $inputs"
files=()
for ((i = 1; i <= tracks; ++i)); do
    file=$inputs/track$i.wav
    [[ -f $file ]] || sox -n -r 44100 -c 2 -b 16 "$file" synth "$seconds" sine $((110 * i)) sine $((110 * i + 3)) gain -30
    files+=("$file")
done
[[ -f $inputs/mix.KVM ]] || "$kvmix" new "$inputs/mix.KVM" "${files[@]}" >/dev/null
[[ -f $inputs/one.KVM ]] || "$kvmix" new "$inputs/one.KVM" "${files[0]}" >/dev/null

# sox's inputs: every track at unity gain, the first 8 through the effect
# given (none: as they are).
sox_inputs() {
    local effect=$1 i
    for ((i = 1; i <= tracks; ++i)); do
        if [[ -n $effect ]] && ((i <= effect_tracks)); then
            printf '%s\0' -v 1 "|sox ${files[i - 1]} -p $effect"
        else
            printf '%s\0' -v 1 "${files[i - 1]}"
        fi
    done
}

kvmix_render() { "$kvmix" render "$inputs/mix.KVM" -o "$work/out.wav"; }
sox_mix() { sox -m "${sox_plain[@]}" "$work/out-sox.wav"; }
cat_read() { cat "${files[@]}"; }
mapfile -d '' sox_plain < <(sox_inputs "")

row() { printf '%-46s %9s %9s %9s\n' "$@"; }

echo
echo "CPU seconds, medians of $runs runs"
row "$tracks tracks" kvmix other "other/kvmix"
compare kvmix_render sox_mix cat_read
plain=${medians[0]}
row "sox -m, plain sum" "$plain" "${medians[1]}" "$(ratio "${medians[1]}" "$plain")"
row "cat reading the same files" "$plain" "${medians[2]}" "$(ratio "${medians[2]}" "$plain")"

if [[ ${EFFECTS:-1} != 0 ]]; then
    # Each plug-in with sox's nearest effect at similar settings. Sox has no
    # auto-pan: its tremolo does the same kind of work (a gain from an LFO).
    effects=(
        "Equalizer|equalizer 100 1q 3 equalizer 1000 1q 3 equalizer 10000 1q 3"
        "Compressor|compand 0.01,0.1 -60,-60,-20,-20,0,-10"
        "Noise Gate|compand .1,.2 -inf,-50.1,-inf,-50,-50 0 -90 .1"
        "Band Pass Filter|bandpass 1000 1q"
        "Reverberator|reverb"
        "Stereo Delay|echos 0.8 0.7 300 0.5"
        "Multi Echo|echos 0.8 0.7 100 0.25 200 0.2 300 0.15 400 0.1"
        "Stereo Chorus|chorus 0.7 0.9 55 0.4 0.25 2 -t"
        "Vibrato|tremolo 6 50"
        "Auto Pan|tremolo 1 100"
    )
    for entry in "${effects[@]}"; do
        name=${entry%%|*}
        sox_effect=${entry#*|}
        mapfile -d '' sox_fx < <(sox_inputs "$sox_effect")
        kvmix_effect() { "$kvmix" render "$inputs/mix.KVM" -o "$work/out.wav" --effect "$name" --effect-tracks "$effect_tracks"; }
        sox_effect_mix() { sox -m "${sox_fx[@]}" "$work/out-sox.wav"; }
        compare kvmix_effect sox_effect_mix
        row "$name on $effect_tracks, sox: ${sox_effect%% *}" "${medians[0]}" "${medians[1]}" \
            "$(ratio "${medians[1]}" "${medians[0]}")"
    done
fi

# FFmpeg encodes the file kvmix renders, which is made once beforehand; a
# mix of that file alone gives kvmix the same input.
"$kvmix" render "$inputs/mix.KVM" -o "$work/rendered.wav" >/dev/null 2>&1
"$kvmix" new "$work/rendered.KVM" "$work/rendered.wav" >/dev/null
kvmix_adpcm() { "$kvmix" render "$inputs/mix.KVM" -o "$work/out.wav" --adpcm; }
kvmix_adpcm_rendered() { "$kvmix" render "$work/rendered.KVM" -o "$work/out.wav" --adpcm; }
ffmpeg_adpcm() { ffmpeg -nostdin -v error -y -i "$work/rendered.wav" -c:a adpcm_ms "$work/out-ffmpeg.wav"; }
# FFmpeg's encoding alone: the same run encoding to nothing, less one that
# only decodes.
ffmpeg_adpcm_null() { ffmpeg -nostdin -v error -i "$work/rendered.wav" -c:a adpcm_ms -f null -; }
ffmpeg_pcm_null() { ffmpeg -nostdin -v error -i "$work/rendered.wav" -c:a pcm_s16le -f null -; }
compare kvmix_adpcm ffmpeg_adpcm kvmix_adpcm_rendered ffmpeg_adpcm_null ffmpeg_pcm_null
ffmpeg_encoding=$(awk -v a="${medians[3]}" -v p="${medians[4]}" 'BEGIN { printf "%.3f", (a > p ? a - p : 0) }')
row "ADPCM render, ffmpeg -c:a adpcm_ms on it" "${medians[0]}" "${medians[1]}" "$(ratio "${medians[1]}" "${medians[0]}")"
row "ADPCM of the rendered file, both tools" "${medians[2]}" "${medians[1]}" "$(ratio "${medians[1]}" "${medians[2]}")"
adpcm_bench=${ADPCM_BENCH:-$build/bin/adpcm_bench}
if [[ -z ${KVMIX:-} || -n ${ADPCM_BENCH:-} ]]; then
    [[ -n ${ADPCM_BENCH:-} ]] || cmake --build "$build" -j2 --target adpcm_bench >/dev/null
    # The encoder's CPU time for 300 s of stereo, scaled to the tracks' length.
    encoder=$("$adpcm_bench" --benchmark_repetitions="$runs" --benchmark_report_aggregates_only=true \
        --benchmark_format=csv 2>/dev/null | awk -F, -v s="$seconds" '/_median/ { printf "%.3f", $4 / 1000 * s / 300 }')
    row "the encoders alone (adpcm_bench, ffmpeg)" "$encoder" "$ffmpeg_encoding" "$(ratio "$ffmpeg_encoding" "$encoder")"
fi

kvmix_one() { "$kvmix" render "$inputs/one.KVM" -o "$work/out.wav"; }
sox_one() { sox "${files[0]}" "$work/out-sox.wav"; }
compare kvmix_one sox_one
row "1 track, sox converting it" "${medians[0]}" "${medians[1]}" "$(ratio "${medians[1]}" "${medians[0]}")"

version_cpu() { "$kvmix" --version; }
compare version_cpu
rss=$(/usr/bin/env time -f %M "$kvmix" --version 2>&1 >/dev/null | tail -1)
row "start-up: kvmix --version (CPU s, KiB resident)" "${medians[0]}" "$rss" ""
