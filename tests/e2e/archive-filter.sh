#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# File > Open's file types under X, as a screen reader gets them over AT-SPI:
# "Exported News files (*.txt)", "Mail and news archives" and "All files",
# the first chosen, which lists the folder's .txt file alone; the archives'
# entry, chosen by keyboard, lists the mbox, compressed and archive files
# too, but not a file of another kind.
#
# Usage: archive-filter.sh PROGRAM
set -euo pipefail
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"

app=$1
folder=$work/exports
mkdir -p "$folder"
for name in export.txt list-2026-11.mbox.xz spool.tar.gz message.eml notes.pdf; do
  printf 'Message-ID: <1@x>\r\n' >"$folder/$name"
done

start_desktop
start_accessibility_bus
APP_DIR=$folder start_app "$app"
wait_main_window
keys alt+f o
wait_other_window_active "the file dialog" >/dev/null

# Prints "types: A;B;C" (the file-type list's entries), "chosen: A" (the one
# shown) and "files: X;Y" (the names of the folder's files that the dialog
# shows, sorted), as AT-SPI gives them.
dialog_report() {
  FOLDER=$folder atspi_query <<'PY'
import os
names = set(os.listdir(os.environ["FOLDER"]))
types, chosen, files = [], None, set()
for node in program_nodes():
    role = node.getRole()
    if role == pyatspi.ROLE_COMBO_BOX:
        entries = [n.name for n in walk(node) if n.getRole() == pyatspi.ROLE_LIST_ITEM]
        if "All files" in entries:
            types, chosen = entries, node.name
    elif node.name in names and node.getState().contains(pyatspi.STATE_SHOWING):
        files.add(node.name)
print("types: " + ";".join(types))
print("chosen: %s" % chosen)
print("files: " + ";".join(sorted(files)))
PY
}
report=
expect_dialog() {
  local want_files=$1 want_chosen=$2
  shows() {
    report=$(dialog_report 2>"$work/atspi.err") || return 1
    grep -Fqx "files: $want_files" <<<"$report" && grep -Fqx "chosen: $want_chosen" <<<"$report"
  }
  poll_for "$STEP_DEADLINE" shows ||
    fail "expected '$want_chosen' listing '$want_files', AT-SPI gave: ${report//$'\n'/ | } $(head -c 300 "$work/atspi.err")"
  log "dialog: ${report//$'\n'/ | }"
}
expect_dialog "export.txt" "Exported News files (*.txt)"
grep -Fqx "types: Exported News files (*.txt);Mail and news archives;All files" <<<"$report" ||
  fail "file types: $report"

# Tab from the name field reaches the type list; Down chooses its next entry.
keys Tab
keys Down
expect_dialog "export.txt;list-2026-11.mbox.xz;message.eml;spool.tar.gz" "Mail and news archives"
keys Escape
wait_active "$main_win" "the main window after the dialog"

keys alt+f e
expect_exit_code 0 "File > Exit"
