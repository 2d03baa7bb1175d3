#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Without a reachable display the program says so in one line on standard
# error and ends with exit code 1: no abort, no core dump, no hang.
#
# Usage: no-display.sh PROGRAM CASE
#   CASE  unset        DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM all unset
#         unreachable  DISPLAY names an X display where no server listens
set -euo pipefail
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"

app=$1
case_name=$2
[[ -x $app ]] || fail "no program at $app"

env_args=(-u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM)
case $case_name in
  unset) ;;
  unreachable)
    # A display number with neither a socket nor a lock file has no server.
    n=900
    while [[ -e /tmp/.X11-unix/X$n || -e /tmp/.X$n-lock ]]; do n=$((n + 1)); done
    env_args+=("DISPLAY=:$n")
    ;;
  *) fail "unknown case: $case_name" ;;
esac

run_headless "${env_args[@]}" -- "$app"
code=$exit_code
if ((code > 128)); then
  fail "the program died of signal $((code - 128)) (exit status $code)"
fi
((code == 1)) || fail "exit code $code, expected 1"
[[ ! -s $work/app.out ]] || fail "unexpected standard output: $(head -c 500 "$work/app.out")"

lines=$(wc -l <"$work/app.err")
text=$(cat "$work/app.err")
[[ -n ${text//[[:space:]]/} ]] || fail "nothing on standard error"
if ((lines != 1)) || [[ -n $(tail -c 1 "$work/app.err") ]]; then
  fail "expected one line on standard error, got $lines line ends"
fi
log "exit code 1, standard error: $text"
