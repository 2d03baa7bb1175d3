#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The window program's command line where no display is reachable: --help and
# --version print on standard output and end with 0; two files or an unknown
# option print a usage error on standard error and end with 2. None of them
# needs a display.
#
# Usage: command-line.sh PROGRAM CASE
#   CASE  help | version | two-files | unknown-option
set -euo pipefail
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"

app=$1
case_name=$2
[[ -x $app ]] || fail "no program at $app"

case $case_name in
  help) args=(--help) want_code=0 ;;
  version) args=(--version) want_code=0 ;;
  two-files) args=(a.txt b.txt) want_code=2 ;;
  unknown-option) args=(--frob export.txt) want_code=2 ;;
  *) fail "unknown case: $case_name" ;;
esac

run_headless -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -- "$app" "${args[@]}"
code=$exit_code
((code == want_code)) || fail "exit code $code, expected $want_code; stdout: $(head -c 300 "$work/app.out")"
out=$(cat "$work/app.out")
err=$(cat "$work/app.err")

case $case_name in
  help)
    [[ -z $err ]] || fail "unexpected standard error: $err"
    [[ $(head -n 1 <<<"$out") == 'Usage: quorvale [options] [FILE]' ]] ||
      fail "first line of the help: '$(head -n 1 <<<"$out")'"
    for option in --version --lf --ignore-case; do
      grep -q -- "$option" <<<"$out" || fail "the help names no $option"
    done
    ;;
  version)
    [[ -z $err ]] || fail "unexpected standard error: $err"
    [[ $(head -n 1 <<<"$out") =~ ^quorvale\ \(Quorvale\)\ [0-9]+\.[0-9]+\.[0-9]+\.[0-9]+$ ]] ||
      fail "first line of the version: '$(head -n 1 <<<"$out")'"
    ;;
  two-files | unknown-option)
    [[ -z $out ]] || fail "unexpected standard output: $out"
    want_first="quorvale: extra operand 'b.txt': the window opens one file"
    [[ $case_name == unknown-option ]] && want_first="quorvale: Unknown option 'frob'."
    [[ $(head -n 1 <<<"$err") == "$want_first" ]] ||
      fail "usage error reads '$(head -n 1 <<<"$err")', expected '$want_first'"
    [[ $(sed -n 2p <<<"$err") == "Try 'quorvale --help' for more information." ]] ||
      fail "no hint at --help: $err"
    (($(wc -l <"$work/app.err") == 2)) || fail "expected two lines on standard error: $err"
    ;;
esac
log "$case_name: exit code $code, as expected"
