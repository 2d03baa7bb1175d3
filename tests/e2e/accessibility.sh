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
desktop_tools+=(dbus-daemon)

app=$1
# Debian's own interpreter, which has Debian's python3-pyatspi, whatever
# python3 comes first on the PATH.
python=/usr/bin/python3

start_desktop
"$python" -c 'import pyatspi' 2>/dev/null || fail "python3-pyatspi is not installed"
# A session bus of our own, which starts the accessibility bus on demand.
dbus-daemon --session --fork --nopidfile --print-address=3 --print-pid=4 \
  3>"$work/bus-address" 4>"$work/bus-pid"
background_pids+=("$(cat "$work/bus-pid")")
DBUS_SESSION_BUS_ADDRESS=$(cat "$work/bus-address")
export DBUS_SESSION_BUS_ADDRESS
# Qt starts its bridge only when the desktop asks for assistive technology.
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
start_app "$app"
wait_main_window

# Prints one line for each text field of the program:
# NAME|editable|read-only|NAMES OF ITS LABELS
fields() {
  timeout 20 "$python" - "$app_pid" <<'PY'
import sys
import pyatspi

pid = int(sys.argv[1])


def walk(node):
    yield node
    for child in node:
        if child is not None:
            yield from walk(child)


for program in pyatspi.Registry.getDesktop(0):
    if program is None or program.get_process_id() != pid:
        continue
    for node in walk(program):
        if node.getRole() != pyatspi.ROLE_TEXT:
            continue
        states = node.getState()
        labels = [
            target.name
            for relation in node.getRelationSet()
            if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY
            for target in (relation.getTarget(i) for i in range(relation.getNTargets()))
        ]
        print("%s|%s|%s|%s" % (node.name, states.contains(pyatspi.STATE_EDITABLE),
                               states.contains(pyatspi.STATE_READ_ONLY), ",".join(labels)))
PY
}

report=
both_fields() {
  report=$(fields 2>"$work/atspi.err") || return 1
  grep -q '^File name|' <<<"$report" && grep -q '^Number of Posts|' <<<"$report"
}
poll_for "$STEP_DEADLINE" both_fields ||
  fail "fields over AT-SPI (name|editable|read-only|labels): '$report' $(head -c 500 "$work/atspi.err")"
log "fields over AT-SPI (name|editable|read-only|labels): ${report//$'\n'/; }"
grep -qx 'File name|False|True|' <<<"$report" || fail "file-name field: '$report'"
grep -qx 'Number of Posts|False|True|Number of Posts' <<<"$report" || fail "count field: '$report'"

keys alt+f
keys e
expect_exit_code 0 "File > Exit"
