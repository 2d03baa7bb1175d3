#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The real window under X: title, outer geometry with the window manager's
# frame, a screenshot, and one way of closing it that must end with code 0.
#
# Usage: window.sh PROGRAM CLOSE [SCREENSHOT]
#   CLOSE       menu       File > Exit by keyboard (Alt+F, then E)
#               alt-f4     Alt+F4, turned by openbox into a close request
#               close-box  a click on the close box of the title bar
#               sigterm    SIGTERM, as a session ends
#               sighup     SIGHUP, as the terminal goes away
#   SCREENSHOT  where to save a picture of the window (PNG)
set -euo pipefail
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"

app=$1
close=$2
screenshot=${3:-}
case $close in menu | alt-f4 | close-box | sigterm | sighup) ;; *) fail "unknown way of closing: $close" ;; esac

start_desktop
start_app "$app"
wait_main_window

# The frame may settle a moment after the window is mapped; what counts is
# where it comes to rest.
geometry=
at_designed_place() {
  geometry=$(outer_geometry "$main_win") || return 1
  [[ $geometry == "258 258 240 101" ]]
}
poll_for "$STEP_DEADLINE" at_designed_place ||
  fail "outer geometry (x y width height) is '$geometry', expected '258 258 240 101'" \
    "(_NET_FRAME_EXTENTS: $(xprop -id "$main_win" _NET_FRAME_EXTENTS 2>/dev/null | cut -d= -f2))"
log "outer geometry: $geometry"

if [[ -n $screenshot ]]; then
  mkdir -p "$(dirname "$screenshot")"
  read -r x y w h <<<"$geometry"
  # Share of lime (0, 255, 0) pixels in the window: the client area's
  # background. Polling also waits for the first paint.
  lime_share=0
  painted() {
    import -window root -crop "${w}x${h}+${x}+${y}" +repage "$work/window.png" 2>/dev/null || return 1
    lime_share=$(convert "$work/window.png" -fill black +opaque '#00ff00' -fill white -opaque '#00ff00' \
      -colorspace gray -format '%[fx:mean]' info:) || return 1
    later_than "$lime_share" 0.05
  }
  poll_for "$STEP_DEADLINE" painted || fail "too little lime background in the window: share $lime_share"
  cp "$work/window.png" "$screenshot"
  log "screenshot: $screenshot (lime share $lime_share)"
fi

case $close in
  menu)
    keys alt+f
    keys e
    ;;
  alt-f4) close_with_alt_f4 "$main_win" ;;
  close-box)
    box=$(close_box_center "$main_win") || fail "no close box found in the title bar"
    read -r bx by <<<"$box"
    xdotool mousemove "$bx" "$by" click 1
    ;;
  sigterm) kill -TERM "$app_pid" ;;
  sighup) kill -HUP "$app_pid" ;;
esac
expect_exit_code 0 "closing by $close"
