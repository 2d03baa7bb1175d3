# SPDX-License-Identifier: MIT
# Drives the real window program on a private X desktop: Xvfb with openbox, the
# program started under it, its windows found and waited for, keys, the
# clipboard, its exit, polling with deadlines and clean-up on every exit.
# Source it from a script that has `set -euo pipefail`.
# shellcheck shell=bash
# shellcheck disable=SC2317  # helpers defined in functions are run by poll_for
#
# Read when sourced:
#   DESKTOP_LOG_NAME        prefix of every log line (default: the script's
#                           name without ".sh")
#   DESKTOP_SCRATCH_PREFIX  name of the scratch folder before its random part
#                           (default: quorvale-desktop)
# Read by start_app:
#   APP_DIR                 the folder the program starts in (default: the
#                           scratch folder)
# Set here for the caller: work (the scratch folder, removed on exit), app_pid,
# main_win, desktop_tools (the commands start_desktop requires; append to it).
# A caller may redefine dump_state to report more on a failure.

DESKTOP_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
DESKTOP_LOG_NAME=${DESKTOP_LOG_NAME:-$(basename "$0" .sh)}

work=$(mktemp -d "${TMPDIR:-/tmp}/${DESKTOP_SCRATCH_PREFIX:-quorvale-desktop}.XXXXXX")
background_pids=()
app_pid=
main_win=
desktop_tools=(Xvfb openbox xdotool xclip)

# Deadlines are generous: CI runs these next to sanitizer builds on two cores.
readonly START_DEADLINE=30
readonly STEP_DEADLINE=20

log() { printf '[%s] %s\n' "$DESKTOP_LOG_NAME" "$*" >&2; }

# Ends what this script started, newest first: SIGTERM, then SIGKILL for
# anything still there after a few seconds.
stop_background() {
  local i pid end
  for ((i = ${#background_pids[@]} - 1; i >= 0; i--)); do
    pid=${background_pids[i]}
    kill -0 "$pid" 2>/dev/null || continue
    kill -TERM "$pid" 2>/dev/null || true
    end=$(($(date +%s) + 5))
    while kill -0 "$pid" 2>/dev/null && (($(date +%s) < end)); do sleep 0.05; done
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  background_pids=()
}

on_exit() {
  local rc=$?
  stop_background
  rm -rf "$work"
  exit "$rc"
}
trap on_exit EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

# Prints what helps to understand a failure: the program's standard error.
dump_state() {
  if [[ -s $work/app.err ]]; then
    log "program's standard error:"
    sed 's/^/  /' "$work/app.err" >&2
  fi
}

# fail WHAT: logs WHAT, reports the state through dump_state and exits with 1.
fail() {
  log "FAIL: $*"
  dump_state
  exit 1
}

# Seconds since the epoch with microseconds, for deadlines.
now() { printf '%s' "${EPOCHREALTIME/,/.}"; }
later_than() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a > b) }'; }

# poll_for SECONDS COMMAND...: runs COMMAND every 50 ms until it succeeds;
# returns 1 after SECONDS. Fails at once when the program has ended while
# something of it is still awaited.
poll_for() {
  local seconds=$1
  shift
  local deadline
  deadline=$(awk -v t="$(now)" -v s="$seconds" 'BEGIN { printf "%.6f", t + s }')
  until "$@"; do
    if [[ -n $app_pid ]] && ! kill -0 "$app_pid" 2>/dev/null; then
      fail "the program ended unexpectedly"
    fi
    later_than "$(now)" "$deadline" && return 1
    sleep 0.05
  done
}

# wait_until SECONDS WHAT COMMAND...: poll_for, failing on timeout.
wait_until() {
  local seconds=$1 what=$2
  shift 2
  poll_for "$seconds" "$@" || fail "no $what within ${seconds}s"
}

# Starts Xvfb on a free display (the server picks it and reports it through
# -displayfd, so several desktops may run in parallel), then openbox with the
# settings kept beside this file. Returns once both are ready.
start_desktop() {
  export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_CACHE_HOME=$work/home/.cache \
    XDG_DATA_HOME=$work/home/.local/share XDG_RUNTIME_DIR=$work/runtime XDG_SESSION_TYPE=x11
  mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_DATA_HOME"
  mkdir -m 700 "$XDG_RUNTIME_DIR"
  unset WAYLAND_DISPLAY QT_QPA_PLATFORM SESSION_MANAGER DBUS_SESSION_BUS_ADDRESS
  # The program's texts as written (English), whatever language the caller's
  # session has; a check of another language sets LANG after this.
  export LANG=C.UTF-8
  unset LANGUAGE LC_ALL LC_MESSAGES

  local tool
  for tool in "${desktop_tools[@]}"; do
    command -v "$tool" >/dev/null || fail "$tool is not installed"
  done

  : >"$work/displayfd"
  # No TCP and no socket file: clients reach the server by its abstract
  # socket, so nothing is left in /tmp/.X11-unix after it.
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -nolisten unix -noreset \
    3>"$work/displayfd" >"$work/xvfb.log" 2>&1 &
  background_pids+=($!)
  local xvfb_pid=$!
  display_reported() {
    kill -0 "$xvfb_pid" 2>/dev/null || fail "Xvfb ended: $(tail -n 5 "$work/xvfb.log")"
    grep -Eqx '[0-9]+' "$work/displayfd"
  }
  wait_until "$START_DEADLINE" "display number from Xvfb" display_reported
  DISPLAY=":$(cat "$work/displayfd")"
  export DISPLAY

  openbox --sm-disable --config-file "$DESKTOP_DIR/openbox-rc.xml" \
    --startup "touch $work/wm-ready" >"$work/openbox.log" 2>&1 &
  background_pids+=($!)
  wait_until "$START_DEADLINE" "openbox start-up" test -e "$work/wm-ready"
  log "desktop ready on $DISPLAY"
}

# start_app PROGRAM [ARG...]: starts the program with the arguments and
# standard input from APP_STDIN (/dev/null when it is unset, as a desktop
# launcher gives it), in the folder APP_DIR names (the scratch folder when it
# is unset), so that nothing depends on where the caller runs.
start_app() {
  local app=$1
  shift
  [[ -x $app ]] || fail "no program at $app"
  (cd "${APP_DIR:-$work}" && exec "$app" "$@") <"${APP_STDIN:-/dev/null}" >"$work/app.out" \
    2>"$work/app.err" &
  app_pid=$!
  background_pids+=("$app_pid")
}

# Prints the ids of the visible windows of the program titled exactly TITLE
# (xdotool matches names without regard to case; the title must match as is).
app_windows_named() {
  local id found=1
  for id in $(xdotool search --all --onlyvisible --pid "$app_pid" --name "^$1\$" 2>/dev/null); do
    [[ $(xdotool getwindowname "$id" 2>/dev/null) == "$1" ]] || continue
    printf '%s\n' "$id"
    found=0
  done
  return "$found"
}

# Waits for the main window "Quorvale" and for it to have the focus; sets
# main_win.
wait_main_window() {
  find_main() {
    local ids
    ids=$(app_windows_named Quorvale) || return 1
    main_win=$(head -n 1 <<<"$ids")
    [[ -n $main_win ]]
  }
  wait_until "$START_DEADLINE" 'window titled "Quorvale"' find_main
  wait_active "$main_win" "the main window"
}

# Prints the id of the window that has the focus.
active_window() { xdotool getactivewindow 2>/dev/null; }

# wait_active WIN WHAT: waits for WIN to have the focus.
wait_active() {
  local win=$1 what=$2
  is_active() { [[ $(active_window) == "$win" ]]; }
  wait_until "$STEP_DEADLINE" "focus on $what" is_active
}

# Waits for a window of the program other than the main window to become the
# active one, and prints its id.
wait_other_window_active() {
  local what=$1 found=
  other_active() {
    local a
    a=$(active_window) || return 1
    [[ -n $a && $a != "$main_win" ]] || return 1
    xdotool search --all --onlyvisible --pid "$app_pid" --name '' 2>/dev/null | grep -qx "$a" || return 1
    found=$a
  }
  wait_until "$STEP_DEADLINE" "$what" other_active
  printf '%s\n' "$found"
}

# window_gone WIN: succeeds when WIN is no longer shown.
window_gone() { ! xdotool search --onlyvisible --name '' 2>/dev/null | grep -qx "$1"; }

# wait_window_gone WIN WHAT: waits for WIN to close.
wait_window_gone() {
  wait_until "$STEP_DEADLINE" "$2 to close" window_gone "$1"
}

# Sends keys to whatever has the keyboard focus, as a user typing would.
keys() { xdotool key --delay 30 "$@"; }

# close_with_alt_f4 WIN: presses Alt+F4, which the window manager turns into
# a close request for the active window, once WIN is active. In a slow
# (sanitized) build or on a loaded machine the window manager may take the
# first key before WIN has settled, so the key is sent again while the
# program still runs. Whether and how it ended is for the caller to check.
close_with_alt_f4() {
  local _
  wait_active "$1" "the main window"
  for _ in 1 2 3 4 5; do
    keys alt+F4
    for _ in {1..20}; do
      kill -0 "$app_pid" 2>/dev/null || return 0
      sleep 0.1
    done
  done
}

# Opens File > Open by keyboard, types PATH into the file dialog and confirms
# it; returns once the main window has the focus again.
open_file_by_keyboard() {
  local path=$1 dialog
  keys alt+f
  keys o
  dialog=$(wait_other_window_active "the file dialog")
  # Whatever the dialog offers in its name field is replaced by the path.
  keys ctrl+a
  xdotool type --delay 15 -- "$path"
  keys Return
  wait_window_gone "$dialog" "the file dialog"
  wait_active "$main_win" "the main window after the file dialog"
}

# Prints the text on the clipboard; fails when no one owns it within 5 s.
clipboard() { timeout 5 xclip -o -selection clipboard 2>/dev/null; }

# expect_clipboard TEXT WHAT: waits until the clipboard holds exactly TEXT.
expect_clipboard() {
  local want=$1 what=$2 got=
  clipboard_is() {
    got=$(clipboard) || got=
    [[ $got == "$want" ]]
  }
  poll_for "$STEP_DEADLINE" clipboard_is || fail "$what: clipboard holds '$got', expected '$want'"
}

# expect_exit_code CODE WHAT: waits for the program to end and checks that it
# ended with CODE.
expect_exit_code() {
  local want=$1 what=$2 code=0
  local pid=$app_pid
  app_ended() { ! kill -0 "$pid" 2>/dev/null; }
  app_pid=
  wait_until "$STEP_DEADLINE" "the program to end after $what" app_ended
  wait "$pid" || code=$?
  ((code == want)) || fail "$what: exit code $code, expected $want"
  log "$what: exit code $code"
}
