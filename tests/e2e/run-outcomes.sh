#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# What Run leaves in the window under X, read as a screen reader reads it
# (AT-SPI): a Run that fails leaves no earlier count beside its error box; an
# export with Unix (LF) line ends counts 0 and an information box titled
# "Quorvale" says why, and its second button counts the export again with
# Unix line ends; started with --lf, the window counts such an export's posts
# at once; an export with no posts at all counts 0 in silence.
#
# Usage: run-outcomes.sh PROGRAM CASE
#   CASE  failed-run        count an export, delete it, Run again
#         unix-line-ends    an export whose posts follow lone LFs; OK
#         count-again       the same; Count With Unix Line Ends, then Run
#         count-again-key   the same, the button chosen by its access key, Alt+C
#         lf-option         the same export, the window started with --lf
#         no-posts          an export with CR LF lines and no post
set -euo pipefail
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"

app=$1
case_name=$2

export_file=$work/export.txt
case $case_name in
  failed-run) printf 'Message-ID: <1@x>\r\nSubject: a\r\nMessage-ID: <2@x>\r\n' >"$export_file" ;;
  unix-line-ends | count-again | count-again-key | lf-option) printf 'Path: x\nMessage-ID: <1@x>\nSubject: a\n\nMessage-ID: <2@x>\n' >"$export_file" ;;
  no-posts) printf 'Path: x\r\nSubject: a\r\n' >"$export_file" ;;
  *) fail "unknown case: $case_name" ;;
esac

start_desktop
start_accessibility_bus
options=()
[[ $case_name == lf-option ]] && options=(--lf)
start_app "$app" "${options[@]}" "$export_file"
wait_main_window

# Waits until the count field shows exactly $1; its name tells the count with
# the caption ("Number of Posts: 2"), the caption alone while it is empty.
expect_count() {
  local want=$1 report=
  count_is() {
    report=$(atspi_fields 2>"$work/atspi.err") || return 1
    grep -qx "Number of Posts${want:+: $want}|.*|$want" <<<"$report"
  }
  poll_for "$STEP_DEADLINE" count_is || fail "count field: expected '$want', AT-SPI saw '$report'"
  log "count field: '$want'"
}

# Runs by keyboard: focus starts on the file-name field; count field, then
# Run, where Enter runs.
keys Tab Tab Return
case $case_name in
  failed-run)
    expect_count 2
    rm "$export_file"
    # The focus is still on Run.
    keys Return
    box=$(wait_other_window_active "the error box")
    expect_title "$box" "Quorvale" "error box"
    # The earlier count went before the open failed, so it is gone while the
    # box shows, and after it.
    expect_count ''
    keys Return
    wait_window_gone "$box" "the error box"
    expect_count ''
    ;;
  unix-line-ends)
    box=$(wait_other_window_active "the information box")
    expect_title "$box" "Quorvale" "information box"
    expect_count 0
    keys Return
    wait_window_gone "$box" "the information box"
    expect_count 0
    ;;
  count-again | count-again-key)
    box=$(wait_other_window_active "the information box")
    expect_title "$box" "Quorvale" "information box"
    expect_count 0
    if [[ $case_name == count-again-key ]]; then
      keys alt+c
    else
      # OK has the focus; Tab takes it to the box's other button.
      keys Tab space
    fi
    wait_window_gone "$box" "the information box"
    expect_count 2
    # The rule stays on: Run (which still has the focus) counts 2 again and
    # shows no box.
    wait_active "$main_win" "the main window"
    keys Return
    expect_count 2
    [[ $(active_window) == "$main_win" ]] || fail "a window other than the main window is active"
    ;;
  lf-option)
    expect_count 2
    [[ $(active_window) == "$main_win" ]] || fail "a window other than the main window is active"
    ;;
  no-posts)
    expect_count 0
    # No box came: the main window still has the focus.
    [[ $(active_window) == "$main_win" ]] || fail "a window other than the main window is active"
    ;;
esac

wait_active "$main_win" "the main window"
keys alt+f
keys e
expect_exit_code 0 "File > Exit"
