#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The file dialog's first folder under X: started in a folder that holds
# export.txt, the program's first File > Open opens there, so the bare name
# typed and Enter choose that file; Run counts it. The home folder holds
# another export.txt with another count, which must not be taken.
#
# Usage: dialog-folder.sh PROGRAM
set -euo pipefail
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"

app=$1

mkdir -p "$work/started-here"
printf 'Message-ID: <1@x>\r\nMessage-ID: <2@x>\r\n' >"$work/started-here/export.txt"

start_desktop
printf 'Message-ID: <1@x>\r\nMessage-ID: <2@x>\r\nMessage-ID: <3@x>\r\nMessage-ID: <4@x>\r\n' \
  >"$HOME/export.txt"
APP_DIR=$work/started-here start_app "$app"
wait_main_window

open_file_by_keyboard export.txt

keys shift+Tab Tab ctrl+c
expect_clipboard "export.txt" "file-name field after the bare name"
run_by_keyboard
keys shift+Tab ctrl+c
expect_clipboard 2 "count field after Run (the export of the folder the program started in)"
log "the bare name was taken in the starting folder"

keys alt+f e
expect_exit_code 0 "File > Exit"
