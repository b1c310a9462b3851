#!/usr/bin/env bash
# Installs every build and test dependency from Debian packages when missing.
# Idempotent: when everything is present it only checks and returns.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  qt6-base-dev
  sox ffmpeg
  portaudio19-dev libasound2-dev libjack-jackd2-dev
  librtmidi-dev
  libavformat-dev libavcodec-dev libswresample-dev libswscale-dev libavutil-dev
  libsndfile1-dev libsoxr-dev
  xvfb xdotool imagemagick  # the desktop program's end-to-end test and its screenshots
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
