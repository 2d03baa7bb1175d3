#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The chosen file's full path under X: the file-name field shows the bare
# name, cut to its width, while a screen reader gets the full path as the
# field's description over AT-SPI, and the mouse resting on the field shows
# it as a tooltip. The program starts with a relative FILE, which names the
# file in its starting folder.
#
# Usage: full-path.sh PROGRAM
set -euo pipefail
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"

app=$1
folder=$work/lists/linux-raid
name=linux-raid-publicinbox.mbox
mkdir -p "$folder"
printf 'Message-ID: <1@x>\r\n' >"$folder/$name"

start_desktop
start_accessibility_bus
APP_DIR=$folder start_app "$app" "$name"
wait_main_window

# Prints NAME|DESCRIPTION|TEXT for the file-name field as AT-SPI gives it.
field_report() {
  atspi_query <<'PY'
for node in program_nodes():
    if node.getRole() == pyatspi.ROLE_TEXT and node.name == "File name":
        print("%s|%s|%s" % (node.name, node.description, node.queryText().getText(0, -1)))
PY
}
report=
described() {
  report=$(field_report 2>"$work/atspi.err") || return 1
  [[ -n $report ]]
}
poll_for "$STEP_DEADLINE" described ||
  fail "no file-name field over AT-SPI: $(head -c 500 "$work/atspi.err")"
log "file-name field over AT-SPI (name|description|text): $report"
[[ $report == "File name|$folder/$name|$name" ]] ||
  fail "expected 'File name|$folder/$name|$name', AT-SPI gave '$report'"

# The mouse at rest over the field: its tooltip, a window of the program
# that the window manager leaves alone, as a menu is.
read -r win_x win_y _ <<<"$(outer_geometry "$main_win")"
xdotool mousemove $((win_x + 40)) $((win_y + 40))
sleep 0.2
xdotool mousemove $((win_x + 42)) $((win_y + 41))
wait_until "$STEP_DEADLINE" "tooltip over the file-name field" menu_shown
if [[ -n ${QUORVALE_E2E_ARTIFACTS:-} ]]; then
  mkdir -p "$QUORVALE_E2E_ARTIFACTS"
  import -window root "$QUORVALE_E2E_ARTIFACTS/quorvale-full-path-tooltip.png" 2>/dev/null || true
fi
log "tooltip shown over the file-name field"
xdotool mousemove 0 0

keys alt+f e
expect_exit_code 0 "File > Exit"
