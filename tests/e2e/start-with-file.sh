#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# `quorvale FILE` under X: the window starts with FILE chosen, its name
# without the folder in the file-name field, and Run counts it; a relative
# FILE is taken in the folder the program starts in, and a name that is not
# valid UTF-8 is opened by its own bytes.
#
# Usage: start-with-file.sh PROGRAM CASE
#   CASE  relative   a bare name, the program started in the file's folder
#         not-utf8   the absolute path of caf\xe9.txt
set -euo pipefail
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"

app=$1
case_name=$2

mkdir -p "$work/exports"
three_posts='Message-ID: <1@x>\r\nSubject: a\r\nMessage-ID: <2@x>\r\nMessage-ID: <3@x>\r\n'
case $case_name in
  relative)
    name=news.txt
    arg=$name
    shown=$name
    ;;
  not-utf8)
    name=$'caf\xe9.txt'
    arg=$work/exports/$name
    # The field shows the byte that is not UTF-8 as the replacement character.
    shown=$'caf\xef\xbf\xbd.txt'
    ;;
  *) fail "unknown case: $case_name" ;;
esac
# shellcheck disable=SC2059  # the fixture's bytes are the format
printf "$three_posts" >"$work/exports/$name"

start_desktop
APP_DIR=$work/exports start_app "$app" "$arg"
wait_main_window

# The focus starts on the file-name field; leaving it and coming back selects
# its whole text.
keys shift+Tab Tab ctrl+c
expect_clipboard "$shown" "file-name field at start"
run_by_keyboard
keys shift+Tab ctrl+c
expect_clipboard 3 "count field after Run"
log "started with $case_name FILE: count 3"

keys alt+f e
expect_exit_code 0 "File > Exit"
