# SPDX-License-Identifier: MIT
# Shared by the end-to-end scripts: the private desktop of tools/desktop.sh, a
# report of the display on failure, and checks of titles and frames.
# Source it from a script that has `set -euo pipefail`.
# shellcheck shell=bash
# shellcheck disable=SC2317  # helpers defined in functions are run by poll_for
#
# Environment read here:
#   QUORVALE_E2E_ARTIFACTS  folder for screenshots (a failure leaves one there)

E2E_NAME=$(basename "$0" .sh)
DESKTOP_LOG_NAME=$E2E_NAME
DESKTOP_SCRATCH_PREFIX=quorvale-e2e
# shellcheck source=tools/desktop.sh
source "$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/tools/desktop.sh"
desktop_tools+=(xwininfo xprop import convert)

# Prints what helps to understand a failure: the program's output, the windows
# on the display and a screenshot in the artefact folder.
dump_state() {
  if [[ -n ${DISPLAY:-} ]]; then
    log "named windows on $DISPLAY (id, name):"
    local w name
    for w in $(xdotool search --onlyvisible --name '.' 2>/dev/null); do
      name=$(xdotool getwindowname "$w" 2>/dev/null) || continue
      printf '  %s %s\n' "$w" "$name" >&2
    done
    log "active window: $(xdotool getactivewindow 2>/dev/null || echo none)"
    if [[ -n ${QUORVALE_E2E_ARTIFACTS:-} ]]; then
      mkdir -p "$QUORVALE_E2E_ARTIFACTS"
      local shot
      shot="$QUORVALE_E2E_ARTIFACTS/failure-$E2E_NAME-$(date +%H%M%S).png"
      import -window root "$shot" 2>/dev/null && log "screenshot of the failure: $shot"
    fi
  fi
  if [[ -s $work/app.err ]]; then
    log "program's standard error:"
    sed 's/^/  /' "$work/app.err" >&2
  fi
}

# Prints how many threads of the program carry its name: the window's own
# thread and the threads of a count in progress (Qt names its own threads).
counting_threads() {
  local task name main count=0
  main=$(cat /proc/"$app_pid"/comm 2>/dev/null) || return 0
  for task in /proc/"$app_pid"/task/*/comm; do
    name=$(cat "$task" 2>/dev/null) || continue
    [[ $name == "$main" ]] && count=$((count + 1))
  done
  echo "$count"
}

# Runs the count from the file-name field by keyboard (Tab to the count
# field, Tab to Run, Enter) and waits for its end: the window takes no keys
# while it counts.
run_by_keyboard() {
  keys Tab Tab Return
  count_over() { (($(counting_threads) == 1)); }
  wait_until "$STEP_DEADLINE" "the end of the count" count_over
}

# run_headless ENV_ARG... -- PROGRAM ARG...: runs PROGRAM to its end in the
# scratch folder with the environment changed as `env ENV_ARG...` changes it,
# standard input from /dev/null, its output in app.out and app.err, no core
# file and at most 30 s; sets exit_code, and fails when the program hung.
run_headless() {
  local env_args=()
  while (($#)) && [[ $1 != -- ]]; do
    env_args+=("$1")
    shift
  done
  shift
  exit_code=0
  (ulimit -c 0 && cd "$work" && exec timeout -k 5 30 env "${env_args[@]}" "$@") \
    </dev/null >"$work/app.out" 2>"$work/app.err" || exit_code=$?
  ((exit_code != 124 && exit_code != 137)) || fail "the program hung"
}

# Succeeds while a menu of the program is shown: a window of the program that
# the window manager leaves alone (override-redirect), as Qt's pop-ups are.
menu_shown() {
  local id
  for id in $(xdotool search --all --onlyvisible --pid "$app_pid" --name '' 2>/dev/null); do
    xwininfo -id "$id" 2>/dev/null | grep -q 'Override Redirect State: yes' && return 0
  done
  return 1
}
no_menu_shown() { ! menu_shown; }

# Prints the title the window manager shows for WIN (_NET_WM_NAME), exactly.
wm_name() {
  xprop -id "$1" -notype _NET_WM_NAME 2>/dev/null |
    sed -n 's/^_NET_WM_NAME = "\(.*\)"$/\1/p'
}

# expect_title WIN TITLE WHAT: fails unless WIN's _NET_WM_NAME is exactly TITLE.
expect_title() {
  local got
  got=$(wm_name "$1")
  [[ $got == "$2" ]] || fail "$3: _NET_WM_NAME is '$got', expected '$2'"
  log "$3: titled '$got'"
}

# expect_min_outer_width WIN WIDTH WHAT: fails unless WIN's frame is at least
# WIDTH pixels wide.
expect_min_outer_width() {
  local geometry width
  geometry=$(outer_geometry "$1") || fail "$3: no frame found"
  read -r _ _ width _ <<<"$geometry"
  ((width >= $2)) || fail "$3: outer width $width, expected at least $2"
  log "$3: outer width $width"
}

# Prints the window-manager frame around WIN: the top-level window below the
# root that holds WIN.
frame_of() {
  local win=$1 root parent
  root=$(xwininfo -root | awk '/Window id:/ { print $4; exit }')
  while true; do
    parent=$(xwininfo -children -id "$win" | awk '/Parent window id:/ { print $4; exit }')
    [[ -n $parent ]] || return 1
    [[ $((parent)) == $((root)) ]] && break
    win=$parent
  done
  printf '%s\n' "$win"
}

# Prints "X Y WIDTH HEIGHT" of the frame around WIN, border included.
outer_geometry() {
  local frame info
  frame=$(frame_of "$1") || return 1
  info=$(xwininfo -id "$frame")
  awk '/Absolute upper-left X:/ { x = $4 } /Absolute upper-left Y:/ { y = $4 }
       /Width:/ { w = $2 } /Height:/ { h = $2 } /Border width:/ { b = $3 }
       END { print x - b, y - b, w + 2 * b, h + 2 * b }' <<<"$info"
}

# Prints "X Y" of the middle of the close box in the title bar of WIN. With
# the title layout of tools/openbox-rc.xml the close box is the right-most of
# the square buttons inside the top edge of the frame (openbox leaves the
# buttons it does not show at the left end).
close_box_center() {
  local win=$1 frame top fy
  frame=$(frame_of "$win") || return 1
  top=$(xprop -id "$win" _NET_FRAME_EXTENTS | awk -F '[=,]' 'NF == 5 { print $4 + 0 }')
  [[ -n $top ]] || return 1
  read -r _ fy _ <<<"$(outer_geometry "$win")"
  # Lines of `xwininfo -tree` end in "WxH+x+y  +absx+absy".
  xwininfo -tree -id "$frame" | awk -v fy="$fy" -v top="$top" '
    $NF ~ /^\+-?[0-9]+\+-?[0-9]+$/ && $(NF-1) ~ /^[0-9]+x[0-9]+\+/ {
      split($(NF-1), g, /[x+]/); split($NF, a, /\+/)
      w = g[1]; h = g[2]; ax = a[2]; ay = a[3]
      if (w == h && w >= 6 && ay >= fy && ay + h <= fy + top && ax > best) {
        best = ax; bx = ax + int(w / 2); by = ay + int(h / 2)
      }
    }
    END { if (best == "") exit 1; print bx, by }'
}

# Debian's own interpreter, which has Debian's python3-pyatspi, whatever
# python3 comes first on the PATH.
atspi_python=/usr/bin/python3

# Starts a session bus of our own, which starts the accessibility bus on
# demand, and has Qt's AT-SPI bridge always on. Call before start_app.
start_accessibility_bus() {
  command -v dbus-daemon >/dev/null || fail "dbus-daemon is not installed"
  "$atspi_python" -c 'import pyatspi' 2>/dev/null || fail "python3-pyatspi is not installed"
  dbus-daemon --session --fork --nopidfile --print-address=3 --print-pid=4 \
    3>"$work/bus-address" 4>"$work/bus-pid"
  background_pids+=("$(cat "$work/bus-pid")")
  DBUS_SESSION_BUS_ADDRESS=$(cat "$work/bus-address")
  export DBUS_SESSION_BUS_ADDRESS
  # Qt starts its bridge only when the desktop asks for assistive technology.
  export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
}

# What every query of the program's accessible tree starts with: pyatspi,
# `pid` (the program's) and `program_nodes()`, each node of the program,
# depth first.
atspi_preamble='import sys
import pyatspi

pid = int(sys.argv[1])


def walk(node):
    yield node
    for child in node:
        if child is not None:
            yield from walk(child)


def program_nodes():
    for program in pyatspi.Registry.getDesktop(0):
        if program is not None and program.get_process_id() == pid:
            yield from walk(program)
'

# Runs the Python code on standard input after atspi_preamble, on the
# program's tree, for at most 20 s.
atspi_query() {
  { printf '%s\n' "$atspi_preamble"; cat; } | timeout 20 "$atspi_python" - "$app_pid"
}

# Prints one line for each text field of the program, as a screen reader
# sees it: NAME|editable|read-only|NAMES OF ITS LABELS|TEXT
atspi_fields() {
  atspi_query <<'PY'
for node in program_nodes():
    if node.getRole() != pyatspi.ROLE_TEXT:
        continue
    states = node.getState()
    labels = [
        target.name
        for relation in node.getRelationSet()
        if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY
        for target in (relation.getTarget(i) for i in range(relation.getNTargets()))
    ]
    text = node.queryText().getText(0, -1)
    print("%s|%s|%s|%s|%s" % (node.name, states.contains(pyatspi.STATE_EDITABLE),
                              states.contains(pyatspi.STATE_READ_ONLY), ",".join(labels),
                              text))
PY
}
