#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Titles and widths of the program's secondary windows under X, as the window
# manager shows them: the file dialog is titled exactly "Open", an error box
# exactly "Quorvale" and at least as wide as the main window (240 pixels), so
# that openbox never shortens its caption; the start-up failure box is titled
# exactly "Application Error", as wide, and ends the process with code 1.
#
# Usage: boxes.sh PROGRAM error-box
#        boxes.sh PROBE startup-failure
#   PROBE  quorvale_startup_failure_probe, which fails before its loop
set -euo pipefail
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"

program=$1
case_name=$2

start_desktop

case $case_name in
  error-box)
    start_app "$program"
    wait_main_window
    keys alt+f
    keys o
    dialog=$(wait_other_window_active "the file dialog")
    expect_title "$dialog" "Open" "file dialog"
    keys ctrl+a
    xdotool type --delay 15 -- "$work/absent.txt"
    keys Return
    wait_window_gone "$dialog" "the file dialog"
    wait_active "$main_win" "the main window after the file dialog"
    # file name field -> count field -> Run button, then Run.
    keys Tab Tab Return
    box=$(wait_other_window_active "the error box")
    expect_title "$box" "Quorvale" "error box"
    expect_min_outer_width "$box" 240 "error box"
    keys Return
    wait_window_gone "$box" "the error box"
    expect_title "$main_win" "Quorvale" "main window"
    keys alt+f
    keys e
    expect_exit_code 0 "File > Exit"
    ;;
  startup-failure)
    start_app "$program" --keep-box
    box=
    find_box() { box=$(app_windows_named "Application Error" | head -n 1) && [[ -n $box ]]; }
    wait_until "$START_DEADLINE" 'window titled "Application Error"' find_box
    expect_title "$box" "Application Error" "start-up failure box"
    wait_active "$box" "the start-up failure box"
    expect_min_outer_width "$box" 240 "start-up failure box"
    keys Return
    expect_exit_code 1 "OK in the start-up failure box"
    ;;
  *) fail "unknown case: $case_name" ;;
esac
