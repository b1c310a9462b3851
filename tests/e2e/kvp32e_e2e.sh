#!/usr/bin/env bash
# The desktop program on a real X server (Xvfb), driven by real key presses
# and clicks (xdotool): it starts with the demo mix, takes over the file of a
# second start, moves between panes by keys, changes the undo levels, the
# time format and the play mode through the menus, types a position into
# the toolbar, plays the mix in each play mode on the capture device by the
# space bar, adds a sound, exports the
# mix, saves the preferences, edits the mix with the grid's tools by mouse
# and keys and saves it under a new name, and quits
# through the quit question and the save offer; then the settings file and
# the mixes it leaves behind are checked. Later starts save a project with
# markers and open it again, and trim an element in the Edit Elements pane
# by mouse, play it alone and shape its envelopes.
#
#   kvp32e_e2e.sh KVP32E KVMIX [SHOT_DIR]
#
# Screenshots of the whole screen, and of the part around each dialog, go to
# $KVP32E_E2E_SHOTS when that is set, else to SHOT_DIR; they stay there.
# Exit status: 0 passed, 1 a check failed, 77 Xvfb or xdotool is missing
# (skipped).
set -euo pipefail

for tool in Xvfb xdotool; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIP: $tool is not installed (scripts/setup.sh installs it)"
    exit 77
  fi
done

kvp32e=$(realpath "$1")
kvmix=$(realpath "$2")
shots=$(realpath -m "${KVP32E_E2E_SHOTS:-${3:?usage: kvp32e_e2e.sh KVP32E KVMIX SHOT_DIR}}")
command -v import >/dev/null || { echo "FAIL: ImageMagick's import is needed for the screenshots"; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/kvp32e-e2e.XXXXXX")
xvfb_pid=""
app_pid=""

cleanup() {
  local pid
  for pid in $app_pid $xvfb_pid; do kill "$pid" 2>/dev/null || true; done
  for pid in $app_pid $xvfb_pid; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

# Also inside $(...): the message goes to stderr, the status ends the script.
fail() {
  {
    echo "FAIL: $*"
    if [ -n "${DISPLAY:-}" ] && import -window root "$shots/failure.png" 2>/dev/null; then
      echo "the screen at the failure: $shots/failure.png"
    fi
    local log
    for log in "$work"/app*.log; do
      [ -s "$log" ] || continue
      echo "--- the program's output ($(basename "$log")):"
      cat "$log"
    done
  } >&2
  exit 1
}

# Runs COMMAND every 0.1 s until it succeeds; false after SECONDS.
poll() {
  local tries=$(($1 * 10))
  shift
  until "$@"; do
    tries=$((tries - 1))
    [ "$tries" -gt 0 ] || return 1
    sleep 0.1
  done
}

# ---- a private X server, home, configuration and temporary folder
mkdir -p "$work/home" "$work/config/movane" "$work/tmp" "$work/run" "$work/mixes" "$shots"
chmod 700 "$work/run"
rm -f "$shots"/[0-9][0-9]-*.png "$shots"/failure.png "$shots"/unexpected-message-box.png
export HOME=$work/home
export XDG_CONFIG_HOME=$work/config
export MOVANE_CONFIG_DIR=$work/config/movane
export XDG_RUNTIME_DIR=$work/run
export TMPDIR=$work/tmp  # holds the single-instance socket: other runs never see it
export KVP32E_SETTINGS=$MOVANE_CONFIG_DIR/MOVANAUD.INI
export QT_QPA_PLATFORM=xcb
export LSAN_OPTIONS="suppressions=$(dirname "$(realpath "$0")")/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
# Whole stacks for the leak report, so that a suppression sees the library a
# leak comes from.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}fast_unwind_on_malloc=0"
settings=$KVP32E_SETTINGS

# -displayfd: Xvfb takes the first free display and names it once it accepts
# connections.
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -br 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
display_named() { [ -s "$work/display" ] || ! kill -0 "$xvfb_pid" 2>/dev/null; }
poll 20 display_named && [ -s "$work/display" ] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
export DISPLAY=":$(tr -d '\n' <"$work/display")"
echo "Xvfb on $DISPLAY"

# ---- the demo mix and a copy of it under another name
"$kvmix" demo "$work/mixes" >"$work/kvmix.log" 2>&1 || fail "kvmix demo: $(cat "$work/kvmix.log")"
demo=$work/mixes/demo.KVM
other=$work/mixes/OTHER.KVM
added_sound=$work/mixes/demo.wav
cp "$demo" "$other"

# Real-time play sounds the elements marked for it: the demo marks every
# element, as the program's insert tool does in its default play mode.
elements=$("$kvmix" info "$other" --json | grep -o '"play":' | wc -l)
marked=$("$kvmix" info "$other" --json | grep -o '"play":true' | wc -l)
[ "$elements" -gt 0 ] && [ "$marked" -eq "$elements" ] ||
  fail "expected every element of the demo mix marked for real-time play ($marked of $elements)"
mixes_sum=$(md5sum "$demo" "$other")
"$kvmix" render "$other" -o "$work/reference.wav" >"$work/kvmix.log" 2>&1 || fail "kvmix render: $(cat "$work/kvmix.log")"

# What the program plays goes to the virtual capture device (wave-out 1),
# which writes it into this file.
played=$work/played.wav
export MOVANE_CAPTURE_FILE=$played
printf '[OPTIONS]\nwaveout=1\n' >"$settings"

# ---- the program's windows
box_title='^Movane Studio 32$'  # the about box and the message boxes

alive() { kill -0 "$app_pid" 2>/dev/null; }

# The program's shown windows whose title matches the regular expression.
shown() { xdotool search --all --onlyvisible --pid "$app_pid" --name "$1" 2>/dev/null || true; }

# Waits for a shown window of the program whose title matches; prints its id.
# A window Qt replaces while it sets the window up (a new native window for
# new flags) is shown for a moment under an id that then goes away: the id
# counts once it is still there a moment later.
window_titled() {
  local pattern=$1 id="" tries=300
  until [ -n "$id" ]; do
    alive || fail "the program ended while a window titled /$pattern/ was awaited"
    id=$(shown "$pattern" | tail -n 1)
    if [ -n "$id" ]; then
      sleep 0.2
      shown "$pattern" | grep -qx "$id" && xdotool getwindowgeometry "$id" >/dev/null 2>&1 || id=""
    fi
    if [ -z "$id" ]; then
      tries=$((tries - 1))
      [ "$tries" -gt 0 ] || fail "expected a window titled /$pattern/ within 30 s, saw: $(shown_titles)"
      sleep 0.1
    fi
  done
  echo "$id"
}

# The titles of the program's shown windows, for messages.
shown_titles() {
  local id
  for id in $(shown ''); do printf '"%s" ' "$(xdotool getwindowname "$id")"; done
}

is_shown() { [ -n "$(shown "$1")" ]; }

# Presses the keys on the main window until a window titled so shows, and
# prints its id. On a bare X server the focus can still be on its way back
# from a window that just closed, and the keys then go nowhere: they are
# pressed again.
open_with_keys() {
  local keys=$1 pattern=$2
  for _ in 1 2 3; do
    focus "$main"
    xdotool key $keys
    if poll 10 is_shown "$pattern"; then
      window_titled "$pattern"
      return
    fi
  done
  fail "expected a window titled /$pattern/ after the keys $keys, saw: $(shown_titles)"
}

closed() { ! shown '' | grep -qx "$1"; }
expect_closed() { poll 10 closed "$1" || fail "expected the window \"$(xdotool getwindowname "$1")\" to close"; }

# Open menus are the program's windows without a title.
menus_open() { [ "$(shown '^$' | wc -l)" -eq "$1" ]; }
expect_menus() { poll 10 menus_open "$1" || fail "expected $1 open menus, saw $(shown '^$' | wc -l)"; }

# Without a window manager nobody hands the keyboard focus over: give it.
focus() { xdotool windowfocus --sync "$1"; }

title() { xdotool getwindowname "$main"; }
title_has() { title | grep -qF -- "$1"; }
expect_title() { poll 10 title_has "$1" || fail "expected the title to contain \"$1\", saw \"$(title)\""; }

# No message box is open: a refused value or an error would show one.
expect_no_box() {
  [ -z "$(shown "$box_title")" ] && return
  shot unexpected-message-box
  fail "expected no message box after $1; one is open (screenshot unexpected-message-box.png)"
}

# A screenshot of the whole screen once the drawing has settled (two
# captures in a row with the same pixels). With a window id, also the part
# of the screen around that window.
shot() {
  local file=$shots/$1.png previous="" now
  for _ in $(seq 30); do
    import -window root "$file"
    now=$(identify -format '%#' "$file")
    [ "$now" = "$previous" ] && break
    previous=$now
    sleep 0.1
  done
  echo "screenshot $file"
  [ $# -eq 2 ] || return 0
  local margin=24 left top
  measure "$2"
  left=$((X > margin ? X - margin : 0))
  top=$((Y > margin ? Y - margin : 0))
  convert "$file" -crop "$((WIDTH + 2 * margin))x$((HEIGHT + 2 * margin))+$left+$top" +repage "$shots/$1-window.png"
  echo "screenshot $shots/$1-window.png"
}

# The pixels of the top of the main window: the menu bar, the lower pane
# (Edit Elements, 240 pixels high) and the toolbar.
toolbar_signature() {
  measure "$main"
  import -window root -crop "${WIDTH}x310+$X+$Y" +repage png:- | identify -format '%#' -
}

# A press of the left button at a place inside a window.
click_at() { xdotool mousemove --window "$1" "$2" "$3" click 1; }

# Sets WIDTH and HEIGHT (and X, Y) to the window's geometry.
measure() {
  local geometry
  geometry=$(xdotool getwindowgeometry --shell "$1" 2>/dev/null) || fail "the window $1 went away before it was measured"
  eval "$geometry"
}

# The entries of a section of the settings file, one "key=value" a line.
section() { awk -v name="[$1]" '/^\[/ { inside = ($0 == name) } inside && !/^\[/' "$settings"; }

setting_is() { [ -f "$settings" ] && section "$1" | grep -qx -- "$2"; }

expect_setting() {
  setting_is "$1" "$2" || fail "expected \"$2\" in [$1] of the settings file, saw: $(section "$1" 2>/dev/null | tr '\n' ' ')"
}

# ---- first start: the main window under the about box
# Started in the mixes' folder, where the file dialogs open on a first start.
cd "$work/mixes"
"$kvp32e" "$demo" >"$work/app.log" 2>&1 &
app_pid=$!
main=$(window_titled 'Movane Studio 32 - .*demo\.KVM')
about=$(window_titled "$box_title")
shot 01-main-about "$about"
focus "$about"
xdotool key Return
expect_closed "$about"
expect_title "(demo.KVM)"
expect_title " - *** - "
shot 02-main

# ---- a second start hands its file to the first and ends at once
status=0
timeout 20 "$kvp32e" "$other" >"$work/second.log" 2>&1 || status=$?
[ "$status" -eq 0 ] || fail "expected the second start to end with 0, saw $status: $(cat "$work/second.log")"
expect_title "(OTHER.KVM)"

# ---- panes by keys: a click into the grid's headers, then Tab through the panes and
# Right / Left through their controls. The panes draw no focus mark, so all
# that is seen here is that the keys leave the program running and unchanged;
# the widget tests check where the focus lands.
focus "$main"
measure "$main"
click_at "$main" 40 357  # the header of track 1, the active one: a click in the rows would move the position
before=$(title)
xdotool key Tab Tab Tab Right Left Tab
alive || fail "the program ended on Tab / Right / Left"
[ "$(title)" = "$before" ] || fail "expected Tab / Right / Left to leave the title \"$before\", saw \"$(title)\""
expect_no_box "Tab / Right / Left"

# ---- Options > Undo Levels...: the value is kept in memory only
undo=$(open_with_keys "alt+t v" '^Undo Levels$')
shot 03-undo-levels "$undo"
focus "$undo"
xdotool key ctrl+a type 12
xdotool key Return
expect_closed "$undo"
expect_no_box "Undo Levels 12"
! setting_is OPTIONS undolev=13 || fail "expected the undo levels to stay out of the settings file until Preferences"

# ---- Options > Format...: Milliseconds, written to the settings file at
# once; the counter in the toolbar is drawn anew
toolbar_before=$(toolbar_signature)
format=$(open_with_keys "alt+t o" '^Format$')
shot 04-format "$format"
focus "$format"
xdotool key Tab Tab space  # from O K past Cancel to the first choice, Milliseconds
xdotool key Return
expect_closed "$format"
expect_no_box "Format"
poll 10 setting_is OPTIONS disform=1 || fail "expected disform=1 (milliseconds) in the settings file after Format"
toolbar_redrawn() { [ "$(toolbar_signature)" != "$toolbar_before" ]; }
poll 10 toolbar_redrawn || fail "expected the toolbar to show the position anew in milliseconds; it looks as before"
shot 05-main-milliseconds

# ---- the position field at the right end of the toolbar: a typed time
# moves the grid's cursor (yellow) to its column, 1 pixel = 10 ms from the
# 90-pixel track headers on
cursor_columns() {
  measure "$main"
  import -window root -crop "21x1+$((X + $1 - 10))+$((Y + HEIGHT - 100))" +repage -depth 8 txt:- |
    grep -c '(255,255,0)' || true
}
cursor_moved() { [ "$(cursor_columns 890)" -gt 0 ] && [ "$(cursor_columns 90)" -eq 0 ]; }
cursor_at_start() { [ "$(cursor_columns 90)" -gt 0 ] && [ "$(cursor_columns 890)" -eq 0 ]; }
cursor_at_start || fail "expected the grid's cursor at 0 (x 90) before the position was typed"
measure "$main"
click_at "$main" $((WIDTH - 40)) 292
xdotool key ctrl+a
xdotool type 8000
xdotool key Return
expect_no_box "typing the position 8000"
poll 10 cursor_moved || fail "expected the grid's cursor at 8 s (x 890) after typing 8000 into the position field"
shot 05-toolbar-position

# ---- Options > Mode > Mix, reached by a click on the menu bar's first
# title and the keys: the title shows MIX instead of ***
focus "$main"
click_at "$main" 12 8
expect_menus 1
xdotool key Right Right e
expect_menus 2
shot 06-options-mode-menu
xdotool key m
expect_menus 0
expect_title " - MIX - "
shot 07-main-mix

# ---- the space bar plays the mix in each mode (chosen by keys) on the
# capture device: what it plays is kvmix's render of the mix
played_the_render() { [ -s "$played" ] && cmp -s <(tail -c +45 "$played") <(tail -c +45 "$work/reference.wav"); }
play_by_space_bar() {
  local mode=$1
  rm -f "$played"
  focus "$main"
  click_at "$main" $((WIDTH / 2)) $((HEIGHT / 2))  # the grid has the focus: no button takes the space bar
  xdotool key Home space  # from the start of the mix
  if [ "$mode" = "***" ]; then
    poll 10 test -s "$played" || fail "expected the capture file to grow once $mode play started"
    shot 08-playing
  fi
  poll 60 played_the_render ||
    fail "expected the capture of the $mode play to equal kvmix render of the mix ($(stat -c %s "$played" 2>/dev/null) bytes captured)"
  expect_no_box "playing in $mode mode"
}
measure "$main"
play_by_space_bar MIX
focus "$main"
xdotool key alt+t e p
expect_title " - PRE - "
play_by_space_bar PRE
focus "$main"
xdotool key alt+t e r
expect_title " - *** - "
play_by_space_bar "***"
focus "$main"
xdotool key alt+t e m
expect_title " - MIX - "

# ---- Options > Display by keys: the grid shows the waveforms, then the
# level and the balance envelopes, and the element names once the shown view
# is chosen again; each choice draws the grid anew
grid_signature() {
  measure "$main"
  import -window root -crop "${WIDTH}x$((HEIGHT - 250))+$X+$((Y + 250))" +repage png:- | identify -format '%#' -
}
grid_settled() {
  local first
  first=$(grid_signature)
  sleep 0.2
  [ "$first" = "$(grid_signature)" ]
}
focus "$main"
click_at "$main" $((WIDTH / 2)) $((HEIGHT / 2))
xdotool key Home  # the view shows the mix from its start
poll 10 grid_settled || fail "expected the grid to settle after Home"
grid_before=$(grid_signature)
grid_redrawn() { [ "$(grid_signature)" != "$grid_before" ]; }
for view in 14:w:waveforms 15:l:level-envelopes 16:b:balance-envelopes 17:b:names; do
  IFS=: read -r number key name <<<"$view"
  focus "$main"
  xdotool key alt+t y "$key"
  expect_menus 0
  poll 10 grid_redrawn || fail "expected the grid drawn anew after Options > Display for the $name"
  expect_no_box "Options > Display for the $name"
  shot "$number-grid-$name"
  grid_before=$(grid_signature)
done

# ---- File > Add Sound... (Alt+A): the mix changes
chooser=$(open_with_keys alt+a '^Add Sound$')
shot 09-add-sound "$chooser"
focus "$chooser"
xdotool type "$added_sound"
xdotool key Return
expect_closed "$chooser"
expect_no_box "adding $added_sound"

# ---- File > Export Mix (Alt+X): WAV 16 bits as offered, into a new file
# that holds the same samples as kvmix's render of the mix
exported=$work/mixes/exported.wav
choice=$(open_with_keys alt+x '^Export Mix$')
shot 10-export-mix "$choice"
focus "$choice"
xdotool key Return
expect_closed "$choice"
chooser=$(window_titled '^Export Mix$')
focus "$chooser"
xdotool type "$exported"
xdotool key Return
expect_closed "$chooser"
export_done() { [ -s "$exported" ] && [ -z "$(shown '^Export Mix$')" ]; }
poll 30 export_done || fail "expected $exported to be written within 30 s"
expect_no_box "Export Mix"
cmp -s <(tail -c +45 "$exported") <(tail -c +45 "$work/reference.wav") ||
  fail "expected the exported samples to equal kvmix render of the mix"

# ---- File > Preferences (Alt+F), answered YES: now the file has them
question=$(open_with_keys alt+f "$box_title")
shot 11-preferences "$question"
focus "$question"
xdotool key Return
expect_closed "$question"
poll 10 setting_is OPTIONS undolev=13 || fail "expected undolev=13 in the settings file after Preferences"
expect_setting OPTIONS preview=0

# ---- the grid's tools by mouse and keys: a rubber band over the demo's
# elements (its picture taken while the button is held), then the added
# sound inserted on track 5 at 3 s, moved by 1 s onto track 6, split at
# 4.3 s and at 5 s, the second split undone, and the mix saved as a new
# file whose elements kvmix lists. The grid view begins 322 pixels down the
# window (below the 18-pixel menu bar, the 240-pixel Edit Elements pane and
# the toolbar); it shows 10 ms a pixel from the 90-pixel track headers on,
# rows of 32 pixels below the 19-pixel ruler.
grid_top=322
grid_x() { echo $((90 + $1 / 10)); }
grid_y() { echo $((grid_top + 19 + $1 * 32 + 16)); }
press_at() { xdotool mousemove --window "$main" "$1" "$2" mousedown 1 || fail "xdotool could not press at $1 $2"; sleep 0.2; }
move_to() { xdotool mousemove --window "$main" "$1" "$2" || fail "xdotool could not move to $1 $2"; sleep 0.2; }
release_at() { xdotool mousemove --window "$main" "$1" "$2" mouseup 1 || fail "xdotool could not release at $1 $2"; sleep 0.3; }
drag_in_grid() {
  press_at "$1" "$2"
  move_to $((($1 + $3) / 2)) $((($2 + $4) / 2))
  move_to "$3" "$4"
  release_at "$3" "$4"
}
tool_key() {
  focus "$main"
  xdotool key "$1"
  sleep 0.2
}
focus "$main"
click_at "$main" 40 "$(grid_y 0)"  # the header of the active track: the grid has the focus
tool_key d
press_at "$(grid_x 5500)" $((grid_top + 19 + 4))
move_to "$(grid_x 8000)" "$(grid_y 2)"
move_to "$(grid_x 10500)" "$(grid_y 3)"
shot 18-rubber-band
release_at "$(grid_x 10500)" "$(grid_y 3)"
expect_no_box "the rubber band"
tool_key w
click_at "$main" "$(grid_x 3000)" "$(grid_y 5)"
expect_no_box "inserting the sound"
tool_key z
drag_in_grid "$(grid_x 3400)" "$(grid_y 5)" "$(grid_x 4400)" "$(grid_y 6)"
expect_no_box "moving the element"
tool_key c
click_at "$main" "$(grid_x 4300)" "$(grid_y 6)"
sleep 1  # two clicks, not a double click
click_at "$main" "$(grid_x 5000)" "$(grid_y 6)"
expect_no_box "splitting the element"
focus "$main"
xdotool key ctrl+z
expect_no_box "Undo"
edited=$work/mixes/edited.KVM
chooser=$(open_with_keys ctrl+e '^Save Mix as$')
focus "$chooser"
xdotool type "$edited"
xdotool key Return
expect_closed "$chooser"
poll 10 test -s "$edited" || fail "expected $edited to be saved"
expect_no_box "Save Mix as"
expect_title "(edited.KVM)"
# The added sound's elements on track 6: the two parts of the first split.
"$kvmix" info "$edited" --json >"$work/edited.json" 2>&1 || fail "kvmix info $edited: $(cat "$work/edited.json")"
added_index=$(grep -o '{"index":[0-9]*,"file":"[^"]*"' "$work/edited.json" | grep -F "\"$added_sound\"" |
  grep -o '"index":[0-9]*' | cut -d: -f2)
[ -n "$added_index" ] || fail "expected $added_sound among the sounds of the saved mix: $(cat "$work/edited.json")"
on_track_6=$(grep -o '{"index":[0-9]*,"track":6,[^}]*}' "$work/edited.json" |
  sed -E 's/.*"sound":([0-9]+),"start_ms":([0-9]+),.*"begin_in_sound_ms":([0-9]+),"end_in_sound_ms":([0-9]+).*/\1 \2 \3 \4/')
sound_end=$(echo "$on_track_6" | awk 'NR == 2 { print $4 }')
expected_parts="$added_index 4000 0 300
$added_index 4300 300 $sound_end"
[ "$on_track_6" = "$expected_parts" ] ||
  fail "expected on track 6 the sound split at 4.3 s (sound start end-in-sound), saw: $(echo "$on_track_6" | tr '\n' ';')"
[ -z "$(grep -o '"track":5,' "$work/edited.json")" ] || fail "expected nothing left on track 5 after the move"
# One more change, so that quitting offers to save it.
tool_key s
click_at "$main" "$(grid_x 4150)" "$(grid_y 6)"
expect_no_box "erasing an element"

# ---- Alt+F4: "Quit program ?" answered YES, then the offer to save the
# changed mix answered NO by a click on its middle button
quit=$(open_with_keys alt+F4 "$box_title")
shot 12-quit "$quit"
focus "$quit"
xdotool key Return
expect_closed "$quit"
offer=$(window_titled "$box_title")
shot 13-save-offer "$offer"
measure "$offer"
click_at "$offer" $((WIDTH / 2)) $((HEIGHT - 20))
program_ended() { ! alive; }
poll 30 program_ended || fail "the program still runs 30 s after the save offer was answered NO"
status=0
wait "$app_pid" || status=$?
app_pid=""
[ "$status" -eq 0 ] || fail "expected the program to end with 0, saw $status"

# ---- what it left behind
[ "$(md5sum "$demo" "$other")" = "$mixes_sum" ] || fail "expected the mixes unchanged after NO, they changed"
expect_setting LF_MIX "0=$edited"
expect_setting LF_MIX "1=$other"
expect_setting LF_MIX "2=$demo"
expect_setting LF_SND "0=$added_sound"
expect_setting OPTIONS undolev=13
expect_setting OPTIONS preview=0
expect_setting OPTIONS disform=1
# ---- a project of both mixes and two markers, saved, and found again by a
# new start of the program. The panes' buttons are clicked where the panes
# put them: the list takes three fifths of the width, the buttons sit in rows
# of 28 pixels from y 33 in columns spread over the rest.
pane_button() {  # COLUMNS PLACE: sets BX and BY to the button's centre
  measure "$main"
  local side_x=$((4 + (WIDTH - 14) * 3 / 5 + 6))
  local column=$(((WIDTH - 4 - side_x - 6 * ($1 - 1)) / $1))
  BX=$((side_x + ($2 % $1) * (column + 6) + column / 2))
  BY=$((33 + ($2 / $1) * 28))
}
# The top of the main window (menu bar, pane, toolbar) looks different from
# $top_before: what a pane or its button did has been drawn.
top_changed() { [ "$(toolbar_signature)" != "$top_before" ]; }
press_pane_button() {  # COLUMNS PLACE WHAT
  pane_button "$1" "$2"
  top_before=$(toolbar_signature)
  focus "$main"
  click_at "$main" "$BX" "$BY"
  poll 10 top_changed || fail "expected the pane to change after $3"
  expect_no_box "$3"
}
open_pane() {  # KEY NAME: Windows > NAME
  top_before=$(toolbar_signature)
  focus "$main"
  xdotool key alt+w "$1"
  poll 10 top_changed || fail "expected the $2 pane to show after Windows > $2"
}
choose_file() {  # KEYS TITLE PATH
  local chooser
  chooser=$(open_with_keys "$1" "$2")
  focus "$chooser"
  xdotool type "$3"
  xdotool key Return
  expect_closed "$chooser"
}
# Starts the program again (LOG TITLE [FILE]) past its about box.
start_again() {
  "$kvp32e" "${@:3}" >"$work/$1" 2>&1 &
  app_pid=$!
  main=$(window_titled "$2")
  about=$(window_titled "$box_title")
  focus "$about"
  xdotool key Return
  expect_closed "$about"
}
# Quits by Alt+F4 with nothing left to save; WHEN names the moment in messages.
quit_saved() {
  local quit
  quit=$(open_with_keys alt+F4 "$box_title")
  focus "$quit"
  xdotool key Return
  poll 30 program_ended || fail "the program still runs 30 s after quitting $1"
  wait "$app_pid" || fail "expected the program to end with 0 after quitting $1"
  app_pid=""
}
project=$work/mixes/song.KVP
start_again app2.log 'Movane Studio 32 - .*demo\.KVM' "$demo"
open_pane p Project
press_pane_button 3 0 "adding demo.KVM to the project"
choose_file ctrl+o '^Open Mix$' "$other"
expect_title "(OTHER.KVM)"
press_pane_button 3 0 "adding OTHER.KVM to the project"
shot 18-project-window
open_pane a Markers
press_pane_button 2 0 "adding a marker at 0"
focus "$main"
click_at "$main" $((WIDTH - 40)) 252  # the position field, below the 200-pixel pane
xdotool key ctrl+a
xdotool type 4000
xdotool key Return
press_pane_button 2 1 "adding a marker at 4000"
shot 19-markers-window
choose_file alt+e '^Save Project As...$' "$project"
expect_title "song"
quit_saved "with the project saved"
info=$("$kvmix" info "$project") || fail "kvmix info could not read the saved project"
for listed in "2 mixes, 2 markers" "$demo" "$other" "  4000 "; do
  grep -qF -- "$listed" <<<"$info" || fail "expected \"$listed\" in the saved project, kvmix info says: $info"
done

# The project opened by a new start holds both mixes and both markers: saved
# again under the same name, it lists the same.
start_again app3.log 'Movane Studio 32 - .*Khz'
choose_file alt+o '^Open Project...$' "$project"
expect_title "song"
open_pane a Markers
shot 20-markers-reopened
rm "$project"
focus "$main"
xdotool key alt+s  # Save Project, under its name
poll 10 test -s "$project" || fail "expected Save Project to write the reopened project again"
again=$("$kvmix" info "$project") || fail "kvmix info could not read the project saved again"
[ "$(grep -v -i 'working' <<<"$again")" = "$(grep -v -i 'working' <<<"$info")" ] ||
  fail "expected the reopened project to hold what was saved; first: $info; again: $again"
quit_saved "with the reopened project"

# ---- the Edit Elements pane: the demo's first element (the drums, 8 s from
# 0 on track 0) picked with the edit tool and trimmed by clicks in its
# waveform: the left button at 300 ms, the right one at 800 ms. PLAY sounds
# it alone from its sync point, which moved with the left limit: the capture
# holds the drums' frames from 300 to 800 ms. Each display mode is
# photographed with its envelope shaped by clicks, and the mix saved: kvmix
# lists the element trimmed. The pane's waveform starts 34 pixels below its
# top (the 18-pixel menu bar's bottom) and 4 from the left, 142 pixels high,
# 10 ms a pixel; its first row of buttons, 64 pixels wide and 4 apart, is
# WAVE, LEVEL, BALANCE, PLAY, LOOP, STOP, COLOR, Go To; the row below the
# waveform begins with HZ- and HZ+, 44 pixels wide.
pane_top=18
wave_top=$((pane_top + 34))
wave_height=142
editor_button_x() { echo $((4 + $1 * 68 + 32)); }
editor_button_y=$((pane_top + 4 + 13))
editor_button() {  # PLACE WHAT [Y]
  top_before=$(toolbar_signature)
  focus "$main"
  click_at "$main" "$(editor_button_x "$1")" "${3:-$editor_button_y}"
  poll 10 top_changed || fail "expected the Edit Elements pane to change after $2"
  expect_no_box "$2"
}
zoom_row_y=$((wave_top + wave_height + 4 + 13))
# A click in the waveform area: BUTTON (1 left, 3 right), X from the area's
# left edge, HEIGHT as a value 0..128 (0 the bottom), MODIFIER (or none).
wave_click() {
  local y=$((wave_top + (wave_height - 1) - (wave_height - 1) * $3 / 128))
  top_before=$(toolbar_signature)
  focus "$main"
  if [ "$4" = none ]; then
    xdotool mousemove --window "$main" $((4 + $2)) "$y" click "$1"
  else
    xdotool mousemove --window "$main" $((4 + $2)) "$y" keydown "$4" click "$1" keyup "$4"
  fi
  poll 10 top_changed || fail "expected the waveform area to change after a click at $2 $3"
  expect_no_box "a click in the waveform area"
}
start_again app4.log 'Movane Studio 32 - .*demo\.KVM' "$demo"
open_pane a Markers  # the pane the last start left open may be the editor already
open_pane e "Edit Elements"
focus "$main"
click_at "$main" 40 "$(grid_y 0)"
tool_key e
top_before=$(toolbar_signature)
click_at "$main" "$(grid_x 4000)" "$(grid_y 0)"
poll 10 top_changed || fail "expected the Edit Elements pane to show the element picked with the edit tool"
wave_click 1 30 64 none  # the left limit at 300 ms
wave_click 3 80 64 none  # the right limit at 800 ms
shot 21-element-waveform
drums=$work/mixes/drums.wav
rm -f "$played"
trimmed_played() {
  [ -s "$played" ] && cmp -s <(tail -c +45 "$played") <(tail -c +$((44 + 300 * 1764 / 10 + 1)) "$drums" | head -c $((500 * 1764 / 10)))
}
editor_button 3 "PLAY"
poll 30 trimmed_played ||
  fail "expected the capture of the element played alone to be the drums from 300 to 800 ms ($(stat -c %s "$played" 2>/dev/null) bytes captured)"
# Zoomed in to 1.25 ms a pixel and the view centred on the left limit by the
# Go To popup (third entry), which starts it at 0: x = ms * 4 / 5.
for _ in 1 2 3; do
  top_before=$(toolbar_signature)
  focus "$main"
  click_at "$main" $((4 + 48 + 22)) "$zoom_row_y"
  poll 10 top_changed || fail "expected HZ+ to zoom the waveform in"
done
focus "$main"
click_at "$main" "$(editor_button_x 7)" "$editor_button_y"
expect_menus 1
xdotool key Down Down Down Return
expect_menus 0
editor_button 1 "LEVEL"
wave_click 1 $((450 * 4 / 5)) 64 none    # the second point to 450 ms
wave_click 3 $((650 * 4 / 5)) 64 none    # the third to 650 ms
wave_click 1 $((350 * 4 / 5)) 32 shift   # the start's level to a quarter
wave_click 3 $((550 * 4 / 5)) 64 shift   # the third point's level to half
shot 22-element-level
editor_button 2 "BALANCE"
wave_click 1 $((400 * 4 / 5)) 64 none    # the second point to 400 ms
wave_click 1 $((350 * 4 / 5)) 120 shift  # the start well to the right
wave_click 3 $((750 * 4 / 5)) 8 shift    # the third point (the section's end) well to the left
shot 23-element-balance
trimmed=$work/mixes/trimmed.KVM
choose_file ctrl+e '^Save Mix as$' "$trimmed"
expect_title "(trimmed.KVM)"
"$kvmix" info "$trimmed" --json >"$work/trimmed.json" 2>&1 || fail "kvmix info $trimmed: $(cat "$work/trimmed.json")"
grep -qF '{"index":0,"track":0,"sound":0,"start_ms":0,"end_ms":500,"begin_in_sound_ms":300,"end_in_sound_ms":800,' "$work/trimmed.json" ||
  fail "expected the first element trimmed to 300..800 ms of its sound in the saved mix: $(cat "$work/trimmed.json")"
quit_saved "with the trimmed mix saved"
echo "PASS"
