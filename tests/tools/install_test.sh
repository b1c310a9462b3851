#!/usr/bin/env bash
# Installs the build into a temporary prefix and runs the installed kvmix
# there, with no settings: it must load the installed libraries, the
# installed effect plug-ins and the installed video bridge, none from the
# build folder.
# Usage: install_test.sh BUILD_DIR
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
kvmix=$prefix/bin/kvmix
export MOVANE_CONFIG_DIR=$work/settings TMPDIR=$work
cd "$work"

fail() { echo "install test: $*" >&2; exit 1; }

"$kvmix" --version | grep -q '^kvmix, mix engine version ' || fail "the installed kvmix does not run"
effects=$("$kvmix" | sed -n 's/^Effects loaded: //p')
[ "$effects" = 10 ] || fail "the installed kvmix loaded ${effects:-no} effects, not the 10 installed"
[ -s "$prefix/share/man/man1/kvmix.1" ] || fail "no man page"

# A FLAC needs the video bridge to go into a mix; the render takes an effect.
sox -n -r 44100 -c 2 -b 16 tone.flac synth 0.5 sine 440 vol 0.3
LD_DEBUG=files "$kvmix" new song.KVM tone.flac 2>loaded.txt >/dev/null || fail "new with a FLAC failed"
[ -s tone.wav ] || fail "no working copy of the FLAC"
LD_DEBUG=files "$kvmix" render song.KVM -o dry.wav 2>>loaded.txt >/dev/null || fail "render failed"
LD_DEBUG=files "$kvmix" render song.KVM -o wet.flac --effect Reverberator 2>>loaded.txt >/dev/null ||
  fail "render with an effect failed"
sox wet.flac wet.wav
cmp -s dry.wav wet.wav && fail "the effect did not change the render"

# Every library and plug-in of the project came from the prefix.
ours='lib(trvplatform|trvmix32|trvfx32|trvavi32|kcl32)\.so|\.K3P'
grep -oE "calling init: [^ ]+" loaded.txt | sed 's/calling init: //' | grep -E "$ours" | sort -u >ours.txt
grep -q 'libtrvavi32\.so' ours.txt || fail "the video bridge was not loaded"
grep -q 'reverbE\.K3P' ours.txt || fail "the reverberator plug-in was not loaded"
if grep -v "^$prefix/" ours.txt; then fail "loaded from outside the installation (above)"; fi
echo "install test: passed"
