#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Focus and selection under X: after the File menu is opened and closed by
# keys, by the pointer, or both, and after the file dialog is cancelled, the
# file-name field has the focus again with its whole text selected (Ctrl+C
# copies all of it).
#
# Usage: focus.sh PROGRAM
set -euo pipefail
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"

app=$1
name="a-name-longer-than-the-field-shows-of-a-news-export.txt"

start_desktop
start_app "$app"
wait_main_window

open_file_by_keyboard "$work/$name"
# Leaving the field and coming back by Tab selects it all.
keys shift+Tab Tab

expect_whole_name_copied() {
  printf 'x' | xclip -selection clipboard
  keys ctrl+c
  expect_clipboard "$name" "file-name field after $1"
  log "whole name selected after $1"
}

keys alt+f Escape Escape
expect_whole_name_copied "Alt+F, Esc, Esc"

# The File title sits at the left end of the menu bar, at the top of the
# window's client area.
click_file_title() { xdotool mousemove --window "$main_win" 12 8 click 1; }
click_file_title
wait_until "$STEP_DEADLINE" "File menu after a click on File" menu_shown
click_file_title
wait_until "$STEP_DEADLINE" "closed File menu after a second click" no_menu_shown
expect_whole_name_copied "two clicks on File"

keys alt+f
wait_until "$STEP_DEADLINE" "File menu after Alt+F" menu_shown
click_file_title
wait_until "$STEP_DEADLINE" "closed File menu after a click on File" no_menu_shown
expect_whole_name_copied "Alt+F and a click on File"

keys alt+f o
dialog=$(wait_other_window_active "the file dialog")
keys Escape
wait_window_gone "$dialog" "the file dialog"
wait_active "$main_win" "the main window after the file dialog"
expect_whole_name_copied "the file dialog cancelled"

keys alt+f e
expect_exit_code 0 "File > Exit"
