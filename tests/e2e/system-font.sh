#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A larger system font: qt6ct's general font at 16 pt makes the menu bar
# taller, and the window grows by as much, so that Run and the count field
# lie whole inside the window and no scroll bar shows, as a screen reader's
# view over AT-SPI and a screenshot tell.
#
# Usage: system-font.sh PROGRAM
set -euo pipefail
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"
desktop_tools+=(qt6ct)

app=$1

start_desktop
mkdir -p "$XDG_CONFIG_HOME/qt6ct"
cat >"$XDG_CONFIG_HOME/qt6ct/qt6ct.conf" <<CONF
[Appearance]
style=Fusion

[Fonts]
general="DejaVu Sans,16,-1,5,50,0,0,0,0,0"
fixed="DejaVu Sans Mono,16,-1,5,50,0,0,0,0,0"
CONF
export QT_QPA_PLATFORMTHEME=qt6ct
start_accessibility_bus
start_app "$app"
wait_main_window

# Prints, in screen pixels, "frame X Y W H" for the main window's client
# (menu bar and area below), "button X Y W H" for Run, "count X Y W H" for
# the count field, "menu H" for the menu bar's height and one "scroll" line
# for each scroll bar that shows.
atspi_layout() {
  atspi_query <<'PY'
def box(node):
    e = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return "%d %d %d %d" % (e.x, e.y, e.width, e.height)


for node in program_nodes():
    role = node.getRole()
    showing = node.getState().contains(pyatspi.STATE_SHOWING)
    if role == pyatspi.ROLE_FRAME:
        print("frame " + box(node))
    elif role == pyatspi.ROLE_MENU_BAR:
        print("menu " + box(node).split()[3])
    elif role == pyatspi.ROLE_PUSH_BUTTON and node.name == "Run":
        print("button " + box(node))
    elif role == pyatspi.ROLE_TEXT and node.name.startswith("Number of Posts"):
        print("count " + box(node))
    elif role == pyatspi.ROLE_SCROLL_BAR and showing:
        print("scroll " + box(node))
PY
}

report=
laid_out() {
  report=$(atspi_layout 2>"$work/atspi.err") || return 1
  grep -q '^frame ' <<<"$report" && grep -q '^button ' <<<"$report" &&
    grep -q '^count ' <<<"$report" && grep -q '^menu ' <<<"$report"
}
poll_for "$STEP_DEADLINE" laid_out ||
  fail "the window over AT-SPI: '$report' $(head -c 500 "$work/atspi.err")"
log "over AT-SPI: ${report//$'\n'/; }"

read -r _ fx fy fw fh < <(grep '^frame ' <<<"$report")
read -r _ menu < <(grep '^menu ' <<<"$report")
# The classic menu bar was 19 pixels high; a 16 pt font makes it taller.
((menu > 19)) || fail "the menu bar is only $menu pixels high with a 16 pt font"
for control in button count; do
  read -r _ x y w h < <(grep "^$control " <<<"$report")
  ((x >= fx && y >= fy && x + w <= fx + fw && y + h <= fy + fh)) ||
    fail "the $control ($x $y $w $h) is not inside the window ($fx $fy $fw $fh)"
done
grep -q '^scroll ' <<<"$report" && fail "scroll bars show: '$report'"
read -r _ _ _ outer_height <<<"$(outer_geometry "$main_win")"
log "the window is $outer_height pixels high with a $menu-pixel menu bar"
if [[ -n ${QUORVALE_E2E_ARTIFACTS:-} ]]; then
  mkdir -p "$QUORVALE_E2E_ARTIFACTS"
  import -window "$main_win" "$QUORVALE_E2E_ARTIFACTS/quorvale-window-16pt.png" 2>/dev/null || true
fi

close_with_alt_f4 "$main_win"
expect_exit_code 0 "Alt+F4"
