#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The desktop's keys beside the access keys: Ctrl+O opens the file dialog,
# Escape closes it; Alt+H, A shows the About box titled "About Quorvale",
# Enter closes it; Ctrl+Q ends the program with code 0.
#
# Usage: keys.sh PROGRAM
set -euo pipefail
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"

app=$1

start_desktop
start_app "$app"
wait_main_window

keys ctrl+o
dialog=$(wait_other_window_active "the file dialog after Ctrl+O")
expect_title "$dialog" "Open" "file dialog"
keys Escape
wait_window_gone "$dialog" "the file dialog"
wait_active "$main_win" "the main window after the file dialog"

keys alt+h
keys a
box=$(wait_other_window_active "the About box after Alt+H, A")
expect_title "$box" "About Quorvale" "About box"
keys Return
wait_window_gone "$box" "the About box"
wait_active "$main_win" "the main window after the About box"

keys ctrl+q
expect_exit_code 0 "Ctrl+Q"
