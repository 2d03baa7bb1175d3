#!/usr/bin/env bash
# The whole job driven by keyboard alone, as a user without a mouse would:
# File > Open, type the export's path, Run, copy the count out of the window
# and compare it with the number of posts in the export; then File > Exit.
#
# Usage: count-by-keyboard.sh PROGRAM MAKE_EXPORT
#   MAKE_EXPORT  the export writer of the shared tools; when it cannot run,
#                a small export with a known count is written here instead
set -euo pipefail
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"

app=$1
make_export=$2

mkdir -p "$work/exports"
export_file=$work/exports/news-export.txt
if [[ -x $make_export ]] && command -v python3 >/dev/null; then
  expected=$("$make_export" "$export_file" 2)
else
  log "no export writer at $make_export: writing a small export here"
  # 300 articles with CRLF line ends, each with one real marker and the decoys
  # that must not count: other case, a leading blank, a quoted line, a prefix.
  awk 'BEGIN {
    for (i = 1; i <= 300; i++) {
      printf "Path: news.example.invalid!not-for-mail\r\n"
      printf "From: poster%d@example.invalid\r\n", i
      printf "Subject: article %d\r\n", i
      printf "Message-ID: <%d@example.invalid>\r\n", i
      printf "\r\n"
      printf "Message-Id: <decoy%d@example.invalid>\r\n", i
      printf " Message-ID: <decoy%d@example.invalid>\r\n", i
      printf "> Message-ID: <%d@example.invalid>\r\n", i
      printf "X-Message-ID: <decoy%d@example.invalid>\r\n", i
      printf "body line of article %d\r\n\r\n", i
    }
  }' >"$export_file"
  expected=300
fi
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

# file name field -> count field -> Run button, Enter runs the count; Shift+Tab selects the whole
# count field. The keys queue behind the count, which runs on the window's
# own thread.
keys Tab Tab Return
keys shift+Tab ctrl+c
expect_clipboard "$expected" "count field after Run"
log "count shown: $expected"

keys alt+f
keys e
expect_exit_code 0 "File > Exit after a count"
