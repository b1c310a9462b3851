#!/usr/bin/env bash
# Makes the README's pictures of the desktop program: runs the end-to-end
# test on its own X server with the screenshots kept, and copies the chosen
# ones into docs/screenshots/.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh default
shots=$(mktemp -d)
trap 'rm -rf "$shots"' EXIT
KVP32E_E2E_SHOTS=$shots tests/e2e/kvp32e_e2e.sh build/default/bin/kvp32e build/default/bin/kvmix
mkdir -p docs/screenshots
# taken as: kept as
chosen=(
  02-main:main-window
  06-options-mode-menu:options-menu
  04-format-window:format-dialog
  08-playing:playing
  13-save-offer-window:save-offer
)
for pair in "${chosen[@]}"; do
  # -strip: no time stamps, so an unchanged picture leaves the file unchanged
  convert "$shots/${pair%%:*}.png" -strip "docs/screenshots/${pair#*:}.png"
  echo "docs/screenshots/${pair#*:}.png"
done
# The grid pane with the demo mix: the main window below its menu bar, the
# Edit Elements pane and the toolbar (the test's screen is 1280 x 800).
convert "$shots/02-main.png" -crop 1280x478+0+322 +repage -strip docs/screenshots/grid-demo-mix.png
echo docs/screenshots/grid-demo-mix.png
# The same grid in each view of Options > Display.
for view in 14:waveforms 15:level-envelopes 16:balance-envelopes 17:names; do
  convert "$shots/${view%%:*}-grid-${view#*:}.png" -crop 1280x478+0+322 +repage -strip \
    "docs/screenshots/grid-${view#*:}.png"
  echo "docs/screenshots/grid-${view#*:}.png"
done
# A rubber band being drawn over the demo mix.
convert "$shots/18-rubber-band.png" -crop 1280x478+0+322 +repage -strip docs/screenshots/grid-rubber-band.png
echo docs/screenshots/grid-rubber-band.png
# The Project and Markers panes of the project the test saves: the top of
# the main window, its menu bar and the pane.
for pane in 18-project-window:project-window 19-markers-window:markers-window; do
  convert "$shots/${pane%%:*}.png" -crop 1280x218+0+0 +repage -strip "docs/screenshots/${pane#*:}.png"
  echo "docs/screenshots/${pane#*:}.png"
done
# The toolbar, with the position typed into it.
convert "$shots/05-toolbar-position.png" -crop 1280x64+0+259 +repage -strip docs/screenshots/toolbar.png
echo docs/screenshots/toolbar.png
# The Edit Elements pane in each display mode: the menu bar and the pane.
for mode in 21-element-waveform:element-waveform 22-element-level:element-level 23-element-balance:element-balance; do
  convert "$shots/${mode%%:*}.png" -crop 1280x258+0+0 +repage -strip "docs/screenshots/${mode#*:}.png"
  echo "docs/screenshots/${mode#*:}.png"
done
