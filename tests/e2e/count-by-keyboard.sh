#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The whole job driven by keyboard alone, as a user without a mouse would:
# File > Open, type the export's path, Run, copy the count out of the window
# and compare it with the number of posts in the export; then File > Exit.
#
# Usage: count-by-keyboard.sh PROGRAM MAKE_EXPORT
#   MAKE_EXPORT  the project's export writer (quorvale_make_export)
set -euo pipefail
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"

app=$1
make_export=$2

mkdir -p "$work/exports"
export_file=$work/exports/news-export.txt
[[ -x $make_export ]] || fail "no export writer at $make_export"
expected=$("$make_export" "$export_file" 2) || fail "the export writer failed"
[[ $expected =~ ^[0-9]+$ ]] || fail "the export writer printed '$expected', not a count"
log "export: $export_file, $expected posts"

start_desktop
start_app "$app"
wait_main_window

open_file_by_keyboard "$export_file"

# Focus is back on the file-name field. Leaving it and coming back by Tab
# selects its whole text, which must be the name without the folder.
keys shift+Tab Tab ctrl+c
expect_clipboard "$(basename "$export_file")" "file-name field after File > Open"

# file name field -> count field -> Run button, Enter runs the count; once it
# is over, Shift+Tab selects the whole count field.
run_by_keyboard
keys shift+Tab ctrl+c
expect_clipboard "$expected" "count field after Run"
log "count shown: $expected"

keys alt+f
keys e
expect_exit_code 0 "File > Exit after a count"
