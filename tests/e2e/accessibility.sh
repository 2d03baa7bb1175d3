#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# What a screen reader learns of the window over AT-SPI: the file-name field
# is named "File name", the count field "Number of Posts" and is labelled by
# that caption; both are read-only and not editable. The Options menu's items
# are check boxes, each in its place in the menu, checked once chosen.
#
# Usage: accessibility.sh PROGRAM
set -euo pipefail
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"

app=$1

start_desktop
start_accessibility_bus
start_app "$app"
wait_main_window

report=
both_fields() {
  report=$(atspi_fields 2>"$work/atspi.err") || return 1
  grep -q '^File name|' <<<"$report" && grep -q '^Number of Posts|' <<<"$report"
}
poll_for "$STEP_DEADLINE" both_fields ||
  fail "fields over AT-SPI (name|editable|read-only|labels|text): '$report' $(head -c 500 "$work/atspi.err")"
log "fields over AT-SPI (name|editable|read-only|labels|text): ${report//$'\n'/; }"
grep -qx 'File name|False|True||' <<<"$report" || fail "file-name field: '$report'"
grep -qx 'Number of Posts|False|True|Number of Posts|' <<<"$report" || fail "count field: '$report'"

# Prints ROLE|NAME|INDEX IN PARENT|checked or not for each item of the
# Options menu, whose items follow the menu bar's "Options" item.
options_items() {
  atspi_query <<'PY'
for node in program_nodes():
    if node.getRole() == pyatspi.ROLE_MENU_ITEM and node.name == "Options":
        for menu in node:
            for item in menu:
                checked = item.getState().contains(pyatspi.STATE_CHECKED)
                print("%s|%s|%d|%s" % (item.getRoleName(), item.name, item.getIndexInParent(),
                                       "checked" if checked else "not checked"))
PY
}
expect_options() {
  local want=$1
  items_are() {
    report=$(options_items 2>"$work/atspi.err") || return 1
    [[ $report == "$want" ]]
  }
  poll_for "$STEP_DEADLINE" items_are ||
    fail "Options items over AT-SPI: expected '${want//$'\n'/; }', got '${report//$'\n'/; }'"
  log "Options items over AT-SPI: ${report//$'\n'/; }"
}
expect_options "check box|Unix Line Ends (LF)|0|not checked"$'\n'"check box|Ignore Case|1|not checked"
# Chosen from the menu by keyboard: Alt+O, then Enter on its first item.
keys alt+o
wait_until "$STEP_DEADLINE" "the Options menu" menu_shown
keys Return
wait_until "$STEP_DEADLINE" "the Options menu's end" no_menu_shown
expect_options "check box|Unix Line Ends (LF)|0|checked"$'\n'"check box|Ignore Case|1|not checked"

keys alt+f
keys e
expect_exit_code 0 "File > Exit"
