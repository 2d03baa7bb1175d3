#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The window's outer geometry under screen scaling. Where Qt scales by a
# device pixel ratio the whole window scales evenly and keeps its logical
# geometry (240 x 101 at 258, 258), so the frame on the screen is that times
# the ratio; where the ratio stays 1 but the text grows, the program's own rule
# scales the controls and the window keeps its width and its stored client
# area below the menu bar, which the larger text makes taller.
#
# Usage: scaling.sh PROGRAM SETTING EXPECTED [SLACK]
#   SETTING   scale-factor-2   QT_SCALE_FACTOR=2
#             font-dpi-192     QT_FONT_DPI=192
#             xft-dpi-192      Xft.dpi: 192 in the X resources
#             no-scaling-120   Xft.dpi: 120 with QT_ENABLE_HIGHDPI_SCALING=0
#   EXPECTED  "X Y WIDTH HEIGHT" of the frame in screen pixels
#   SLACK     how many screen pixels each may be off (default 0): with a
#             ratio of 2, the window manager's frame of an odd number of
#             pixels cannot be placed on whole logical pixels
set -euo pipefail
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"

app=$1
setting=$2
expected=$3
slack=${4:-0}

# The X resources Qt reads its DPI from, on the root window.
set_xft_dpi() { xprop -root -format RESOURCE_MANAGER 8s -set RESOURCE_MANAGER "Xft.dpi:	$1"; }

start_desktop
case $setting in
  scale-factor-2) export QT_SCALE_FACTOR=2 ;;
  font-dpi-192) export QT_FONT_DPI=192 ;;
  xft-dpi-192) set_xft_dpi 192 ;;
  no-scaling-120)
    set_xft_dpi 120
    export QT_ENABLE_HIGHDPI_SCALING=0
    ;;
  *) fail "unknown setting: $setting" ;;
esac
start_app "$app"
wait_main_window

geometry=
at_expected_place() {
  geometry=$(outer_geometry "$main_win") || return 1
  awk -v got="$geometry" -v want="$expected" -v slack="$slack" 'BEGIN {
    split(got, g, " "); split(want, w, " ")
    for (i = 1; i <= 4; i++) { d = g[i] - w[i]; if (d < -slack || d > slack) exit 1 }
  }'
}
poll_for "$STEP_DEADLINE" at_expected_place ||
  fail "$setting: outer geometry is '$geometry', expected '$expected'" \
    "(_NET_FRAME_EXTENTS: $(xprop -id "$main_win" _NET_FRAME_EXTENTS 2>/dev/null | cut -d= -f2))"
log "$setting: outer geometry $geometry"
close_with_alt_f4 "$main_win"
expect_exit_code 0 "Alt+F4"
