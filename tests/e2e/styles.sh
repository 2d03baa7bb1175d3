#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The window's fixed text colours under each widget style Debian ships for
# Qt 6, as a user's eyes meet them: from a screenshot of the real window, the
# colours that cover each control's face, and the contrast of the control's
# fixed text colour against each of them (at least 4.5:1). The text must show
# in its own colour too: the file's name navy, the count blue, "Run" black,
# the count's label navy on the window's lime. And the window's lime itself
# holds: between and around the controls the client area is painted lime,
# not the style's window colour.
#
# Usage: styles.sh PROGRAM STYLE
#   STYLE  Fusion | Windows | Adwaita | Adwaita-Dark   (QT_STYLE_OVERRIDE)
#          qt6ct-dark   qt6ct's "darker" scheme with the Fusion style
set -euo pipefail
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"

app=$1
style=$2

start_desktop
start_accessibility_bus
case $style in
  Fusion | Windows) export QT_STYLE_OVERRIDE=$style ;;
  Adwaita | Adwaita-Dark)
    # Qt would fall back to its default style in silence.
    [[ -n $(find /usr/lib/*/qt6/plugins/styles -name 'adwaita*' 2>/dev/null) ]] ||
      fail "the Adwaita styles are not installed (adwaita-qt6)"
    export QT_STYLE_OVERRIDE=$style
    ;;
  qt6ct-dark)
    desktop_tools+=(qt6ct)
    scheme=/usr/share/qt6ct/colors/darker.conf
    [[ -r $scheme ]] || fail "no qt6ct colour scheme at $scheme"
    mkdir -p "$XDG_CONFIG_HOME/qt6ct"
    printf '[Appearance]\ncolor_scheme_path=%s\ncustom_palette=true\nstyle=Fusion\n' \
      "$scheme" >"$XDG_CONFIG_HOME/qt6ct/qt6ct.conf"
    export QT_QPA_PLATFORMTHEME=qt6ct
    ;;
  *) fail "unknown style: $style" ;;
esac

# An export of 88 posts, so that the count field shows two digits.
export_file=$work/posts.txt
for ((i = 0; i < 88; i++)); do printf 'Message-ID: <%d@x>\r\n' "$i"; done >"$export_file"
start_app "$app" "$export_file"
wait_main_window
# Run by keyboard; the focus stays on Run, away from the fields, whose text
# is selected while they have it.
keys Tab Tab Return

# Prints "ROLE|NAME|X Y WIDTH HEIGHT" for each control of the program, its
# place on the screen as a screen reader gets it.
atspi_controls() {
  atspi_query <<'PY'
for node in program_nodes():
    role = node.getRole()
    if role not in (pyatspi.ROLE_TEXT, pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_LABEL):
        continue
    box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    print("%s|%s|%d %d %d %d" % (node.getRoleName(), node.name, box.x, box.y, box.width,
                                 box.height))
PY
}

# Each control: a short name, its rectangle on the screen (x y width height)
# and its fixed text colour.
controls=
find_controls() {
  local found
  found=$(atspi_controls 2>"$work/atspi.err") || return 1
  controls=$(awk -F'|' '
    $1 == "label" && $2 == "Number of Posts" { print "label", $3, "0 0 128" }
    $1 == "text" && $2 == "File name" { print "name", $3, "0 0 128" }
    $1 == "text" && $2 ~ /^Number of Posts/ { print "count", $3, "0 0 255" }
    $1 == "push button" && $2 == "Run" { print "run", $3, "0 0 0" }' <<<"$found")
  (($(wc -l <<<"$controls") == 4))
}
wait_until "$STEP_DEADLINE" "the controls' places over AT-SPI" find_controls
log "controls (name x y width height text colour): $(tr '\n' ';' <<<"$controls")"

# Prints, for each control, "NAME TEXT_PIXELS RATIO FACE": how many pixels
# show a colour near the fixed text colour (the text, smoothed at its edges),
# and the contrast of the fixed text colour against what is painted around
# it: of the other pixels inside the control (3 pixels in from its edges,
# clear of frames and focus marks), half give at least RATIO, and FACE is the
# colour that gives RATIO itself. The half left out holds the text's
# smoothed edges and any thin line of the control's drawing; the face, of one
# colour or a gradient, covers more. The program's own rule measures alike.
measure() {
  convert "$work/screen.png" -depth 8 txt:- |
    sed -n 's/^\([0-9]*\),\([0-9]*\): *(\([0-9]*\),\([0-9]*\),\([0-9]*\).*/\1 \2 \3 \4 \5/p' |
    awk -v controls="$controls" '
      function lin(c) { c /= 255; return c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ^ 2.4 }
      function lum(r, g, b) { return 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b) }
      function ratio(a, b) { return a > b ? (a + 0.05) / (b + 0.05) : (b + 0.05) / (a + 0.05) }
      BEGIN {
        n = split(controls, line, "\n")
        for (i = 1; i <= n; i++) {
          split(line[i], f, " ")
          name[i] = f[1]; x0[i] = f[2] + 3; y0[i] = f[3] + 3; x1[i] = f[2] + f[4] - 3
          y1[i] = f[3] + f[5] - 3; tr[i] = f[6]; tg[i] = f[7]; tb[i] = f[8]
          tl[i] = lum(f[6], f[7], f[8])
        }
      }
      { for (i = 1; i <= n; i++) {
          if ($1 < x0[i] || $1 >= x1[i] || $2 < y0[i] || $2 >= y1[i]) continue
          if (($3 - tr[i]) ^ 2 + ($4 - tg[i]) ^ 2 + ($5 - tb[i]) ^ 2 <= 80 ^ 2) {
            hits[i]++
            continue
          }
          k = ++count[i]
          r = ratio(tl[i], lum($3, $4, $5))
          # Kept in order of ratio, lowest first (insertion; a control has
          # a few thousand pixels).
          for (j = k; j > 1 && ratios[i, j - 1] > r; j--) {
            ratios[i, j] = ratios[i, j - 1]; faces[i, j] = faces[i, j - 1]
          }
          ratios[i, j] = r; faces[i, j] = $3 "," $4 "," $5
        } }
      END {
        for (i = 1; i <= n; i++) {
          k = int(count[i] / 2) + 1
          if (count[i] == 0) { printf "%s %d 0 none\n", name[i], hits[i]; continue }
          printf "%s %d %.2f %s\n", name[i], hits[i], ratios[i, k], faces[i, k]
        }
      }'
}

# The window's part of the screen is all that is read: the controls' places
# are taken relative to it.
read -r win_x win_y win_w win_h <<<"$(outer_geometry "$main_win")"
controls=$(awk -v x="$win_x" -v y="$win_y" '{ $2 -= x; $3 -= y; print }' <<<"$controls")

report=
painted() {
  import -window root -crop "${win_w}x${win_h}+${win_x}+${win_y}" +repage "$work/screen.png" \
    2>/dev/null || return 1
  report=$(measure) || return 1
  # Every control shows its text, the count included once Run has ended.
  (($(awk '$2 >= 5' <<<"$report" | wc -l) == 4))
}
poll_for "$STEP_DEADLINE" painted ||
  fail "under $style not every control shows its text in its colour: $(tr '\n' ';' <<<"$report")"
if [[ -n ${QUORVALE_E2E_ARTIFACTS:-} ]]; then
  mkdir -p "$QUORVALE_E2E_ARTIFACTS"
  cp "$work/screen.png" "$QUORVALE_E2E_ARTIFACTS/quorvale-window-style-$style.png"
fi
while read -r name hits worst face; do
  log "$style: $name: $hits text pixels, contrast $worst:1 (against $face)"
  later_than "$worst" 4.5 || fail "under $style the $name's text has $worst:1 against $face"
done <<<"$report"

# Prints "LIME ALL" for the part of the screenshot between and around the
# controls (inside the rectangle that holds them all, outside each of them
# and a margin of 3 pixels for its frame and focus mark): how many of its
# pixels are the window's lime (0 255 0), of how many.
lime_between_controls() {
  convert "$work/screen.png" -depth 8 txt:- |
    sed -n 's/^\([0-9]*\),\([0-9]*\): *(\([0-9]*\),\([0-9]*\),\([0-9]*\).*/\1 \2 \3 \4 \5/p' |
    awk -v controls="$controls" '
      BEGIN {
        n = split(controls, line, "\n")
        left = top = 1e9; right = bottom = -1
        for (i = 1; i <= n; i++) {
          split(line[i], f, " ")
          x0[i] = f[2] - 3; y0[i] = f[3] - 3; x1[i] = f[2] + f[4] + 3; y1[i] = f[3] + f[5] + 3
          if (f[2] < left) left = f[2]
          if (f[3] < top) top = f[3]
          if (f[2] + f[4] > right) right = f[2] + f[4]
          if (f[3] + f[5] > bottom) bottom = f[3] + f[5]
        }
      }
      $1 >= left && $1 < right && $2 >= top && $2 < bottom {
        for (i = 1; i <= n; i++) if ($1 >= x0[i] && $1 < x1[i] && $2 >= y0[i] && $2 < y1[i]) next
        all++
        if ($3 == 0 && $4 == 255 && $5 == 0) lime++
      }
      END { printf "%d %d\n", lime, all }'
}
read -r lime all <<<"$(lime_between_controls)"
log "$style: $lime of the $all pixels between the controls are the window's lime"
((all >= 500)) || fail "under $style only $all pixels lie between the controls"
((lime * 100 >= all * 98)) ||
  fail "under $style the window's lime covers only $lime of the $all pixels between the controls"

keys alt+f
keys e
expect_exit_code 0 "File > Exit"
