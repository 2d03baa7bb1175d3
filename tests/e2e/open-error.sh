#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# An error under X: File > Open accepts a typed name that does not exist, Run
# fails to open it and shows the error box, owned by the main window; Enter
# closes the box, the window takes keys again (a second Run shows the box
# again), and File > Exit ends the program with code 0. The wording of the
# message is checked in-process: a message box offers no way to read its text
# from outside on X.
#
# Usage: open-error.sh PROGRAM RELATIVE_PATH
#   RELATIVE_PATH  the name to type, below a fresh scratch folder
set -euo pipefail
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"

app=$1
path=$work/$2

start_desktop
start_app "$app"
wait_main_window

open_file_by_keyboard "$path"
keys shift+Tab Tab ctrl+c
expect_clipboard "$(basename "$path")" "file-name field after File > Open of a missing file"

# Expects the error box: a window of the program titled "Quorvale" besides the
# main window, holding the focus and owned by the main window.
expect_error_box() {
  local when=$1 box owner
  box=$(wait_other_window_active "error box $when")
  app_windows_named Quorvale | grep -qx "$box" ||
    fail "the window that took the focus $when is titled '$(xdotool getwindowname "$box")', not 'Quorvale'"
  owner=$(xprop -id "$box" WM_TRANSIENT_FOR | awk '/window id #/ { print $NF }')
  [[ -n $owner && $((owner)) == $((main_win)) ]] ||
    fail "error box $when: owner (WM_TRANSIENT_FOR) is '${owner:-none}', expected the main window $main_win"
  keys Return
  wait_window_gone "$box" "error box $when"
  wait_active "$main_win" "the main window after the error box $when"
  log "error box $when shown and closed"
}

# file name field -> count field -> Run button, then Run.
keys Tab Tab Return
expect_error_box "after the first Run"
# The focus is back on the button: Enter runs again.
keys Return
expect_error_box "after the second Run"

keys alt+f
keys e
expect_exit_code 0 "File > Exit after the error boxes"
