#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The file dialog's name field under X, typed as a user would: a pattern and
# Enter filter the list and leave the dialog open; a name ending in "/" of a
# folder that does not exist is not taken; a folder's path and Enter move into
# the folder, so that a name typed next over the field is chosen inside it
# (Run then counts that file).
#
# Usage: dialog.sh PROGRAM
set -euo pipefail
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"

app=$1
mkdir -p "$work/exports"
printf 'Message-ID: <1@x>\r\nMessage-ID: <2@x>\r\n' >"$work/exports/two.mbox"

start_desktop
start_app "$app"
wait_main_window

keys alt+f o
dialog=$(wait_other_window_active "the file dialog")

# expect_dialog_holds TEXT WHAT: once the dialog has taken every key sent so
# far, its name field holds exactly TEXT (Ctrl+A, Ctrl+C copies it over a
# placeholder) and the dialog still has the focus.
expect_dialog_holds() {
  printf 'placeholder' | xclip -selection clipboard
  keys ctrl+a ctrl+c
  expect_clipboard "$1" "the dialog's name field after $2"
  [[ $(active_window) == "$dialog" ]] || fail "the dialog closed or lost the focus after $2"
  log "dialog still open after $2"
}
for typed in '*.mbox' "$work/nodir/"; do
  keys ctrl+a
  xdotool type --delay 15 -- "$typed"
  keys Return
  expect_dialog_holds "$typed" "'$typed' and Enter"
done

keys ctrl+a
xdotool type --delay 15 -- "$work/exports"
keys Return
# The dialog is still open, in the folder: the name typed over the field is
# taken there, not in the folder the dialog started in.
keys ctrl+a
xdotool type --delay 15 -- "two.mbox"
expect_dialog_holds "two.mbox" "the folder's path, Enter and a name"
keys Return
wait_window_gone "$dialog" "the file dialog"
wait_active "$main_win" "the main window after the file dialog"

keys shift+Tab Tab ctrl+c
expect_clipboard "two.mbox" "file-name field after the folder and the name"
run_by_keyboard
keys shift+Tab ctrl+c
expect_clipboard "2" "count field after Run"

keys alt+f e
expect_exit_code 0 "File > Exit"
