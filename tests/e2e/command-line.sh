#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The window program's command line, read by the grammar the counter has
# too. Where no display is reachable: --help and --version (also
# abbreviated) print on standard output and end with 0, or with 2 when that
# output cannot be written; two files or an unknown option print a usage
# error on standard error and end with 2. Qt's own options reach Qt: with
# -platform offscreen the window starts without any display, and with
# -display it opens on the X server named there.
#
# Usage: command-line.sh PROGRAM CASE
#   CASE  help | help-abbreviated | version | version-abbreviated |
#         help-full-device | version-full-device |
#         unknown-option | platform-offscreen | display
set -euo pipefail
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"

app=$1
case_name=$2
[[ -x $app ]] || fail "no program at $app"

no_display=(-u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM)

# Succeeds once the program catches SIGTERM (bit 15 of its caught-signal
# mask): from then on SIGTERM closes the window as a session's end does.
catches_sigterm() {
  local mask
  mask=$(awk '/^SigCgt:/ { print $2 }' "/proc/$app_pid/status" 2>/dev/null) || return 1
  [[ -n $mask ]] && (((16#$mask >> 14) & 1))
}

case $case_name in
  platform-offscreen)
    # No display at all: only Qt's offscreen platform can start the window.
    mkdir -m 700 "$work/runtime"
    app_pid=
    (cd "$work" && exec env "${no_display[@]}" XDG_RUNTIME_DIR="$work/runtime" "$app" \
      -platform offscreen --lf) \
      </dev/null >"$work/app.out" 2>"$work/app.err" &
    app_pid=$!
    background_pids+=("$app_pid")
    wait_until "$START_DEADLINE" "the window program to run" catches_sigterm
    kill -TERM "$app_pid"
    expect_exit_code 0 "SIGTERM to the window on the offscreen platform"
    [[ ! -s $work/app.err ]] || fail "unexpected standard error: $(cat "$work/app.err")"
    exit 0
    ;;
  display)
    start_desktop
    # DISPLAY is unset for the program: it finds the server by -display alone.
    APP_DISPLAY=$DISPLAY
    app_pid=
    (cd "$work" && exec env "${no_display[@]}" "$app" -display "$APP_DISPLAY") \
      </dev/null >"$work/app.out" 2>"$work/app.err" &
    app_pid=$!
    background_pids+=("$app_pid")
    wait_main_window
    close_with_alt_f4 "$main_win"
    expect_exit_code 0 "the window opened by -display, closed"
    exit 0
    ;;
esac

output=/dev/stdout
case $case_name in
  help) args=(--help) want_code=0 ;;
  help-abbreviated) args=(--he export.txt) want_code=0 ;;
  version) args=(--version) want_code=0 ;;
  version-abbreviated) args=(--vers) want_code=0 ;;
  help-full-device) args=(--help) want_code=2 output=/dev/full ;;
  version-full-device) args=(--version) want_code=2 output=/dev/full ;;
  unknown-option) args=(export.txt --frob) want_code=2 ;;
  *) fail "unknown case: $case_name" ;;
esac

if [[ $output == /dev/full ]]; then
  code=0
  (cd "$work" && exec timeout -k 5 30 env "${no_display[@]}" "$app" "${args[@]}") \
    </dev/null >/dev/full 2>"$work/app.err" || code=$?
  ((code == want_code)) || fail "exit code $code, expected $want_code"
  want='quorvale: write error: No space left on device'
  [[ $(cat "$work/app.err") == "$want" ]] ||
    fail "standard error reads '$(cat "$work/app.err")', expected '$want'"
  log "$case_name: exit code $code, as expected"
  exit 0
fi

run_headless "${no_display[@]}" -- "$app" "${args[@]}"
code=$exit_code
((code == want_code)) || fail "exit code $code, expected $want_code; stdout: $(head -c 300 "$work/app.out")"
out=$(cat "$work/app.out")
err=$(cat "$work/app.err")

case $case_name in
  help | help-abbreviated)
    [[ -z $err ]] || fail "unexpected standard error: $err"
    [[ $(head -n 1 <<<"$out") == 'Usage: quorvale [OPTION]... [FILE]...' ]] ||
      fail "first line of the help: '$(head -n 1 <<<"$out")'"
    for option in --version --lf --ignore-case -platform; do
      grep -q -- "$option" <<<"$out" || fail "the help names no $option"
    done
    ;;
  version | version-abbreviated)
    [[ -z $err ]] || fail "unexpected standard error: $err"
    [[ $(head -n 1 <<<"$out") =~ ^quorvale\ \(Quorvale\)\ [0-9]+\.[0-9]+\.[0-9]+\.[0-9]+$ ]] ||
      fail "first line of the version: '$(head -n 1 <<<"$out")'"
    ;;
  unknown-option)
    [[ -z $out ]] || fail "unexpected standard output: $out"
    want_first="quorvale: unrecognized option '--frob'"
    [[ $(head -n 1 <<<"$err") == "$want_first" ]] ||
      fail "usage error reads '$(head -n 1 <<<"$err")', expected '$want_first'"
    [[ $(sed -n 2p <<<"$err") == "Try 'quorvale --help' for more information." ]] ||
      fail "no hint at --help: $err"
    (($(wc -l <"$work/app.err") == 2)) || fail "expected two lines on standard error: $err"
    ;;
esac
log "$case_name: exit code $code, as expected"
