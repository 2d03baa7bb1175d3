#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# What a screen reader learns of the window over AT-SPI: the file-name field
# is named "File name", the count field "Number of Posts" and is labelled by
# that caption; both are read-only and not editable.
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

keys alt+f
keys e
expect_exit_code 0 "File > Exit"
