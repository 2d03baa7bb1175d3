#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The window in a dark theme: qt6ct's "darker" colour scheme, as a user of a
# dark desktop would have it. The menu bar takes the theme's dark colours,
# while the file-name field, the count field and the Run button keep a
# background their fixed navy, blue and black text can be read on (at least
# 4.5:1): the fields white, the button a light face. Sampled from a
# screenshot of the real window.
#
# Usage: dark-theme.sh PROGRAM
set -euo pipefail
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"
desktop_tools+=(qt6ct)

app=$1
scheme=/usr/share/qt6ct/colors/darker.conf

start_desktop
[[ -r $scheme ]] || fail "no qt6ct colour scheme at $scheme"
mkdir -p "$XDG_CONFIG_HOME/qt6ct"
cat >"$XDG_CONFIG_HOME/qt6ct/qt6ct.conf" <<CONF
[Appearance]
color_scheme_path=$scheme
custom_palette=true
style=Fusion
CONF
export QT_QPA_PLATFORMTHEME=qt6ct
start_app "$app"
wait_main_window

# Prints "x y r g b" for every pixel of the window's picture, 8 bits a
# channel.
pixels() {
  convert "$work/window.png" -depth 8 txt:- |
    sed -n 's/^\([0-9]*\),\([0-9]*\): *(\([0-9]*\),\([0-9]*\),\([0-9]*\).*/\1 \2 \3 \4 \5/p'
}

# Contrast ratio (WCAG 2) of black text on the colour r g b, and of navy and
# blue; the relative luminance of the colour.
readonly AWK_COLOURS='
  function lin(c) { c /= 255; return c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ^ 2.4 }
  function lum(r, g, b) { return 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b) }
  function ratio(a, b) { return a > b ? (a + 0.05) / (b + 0.05) : (b + 0.05) / (a + 0.05) }
'

# Once painted: the picture of the window holds a field background (white)
# of at least 8 rows and 20 columns in the left field and in the right one.
report=
sampled() {
  import -window "$main_win" "$work/window.png" 2>/dev/null || return 1
  report=$(pixels | awk "$AWK_COLOURS"'
    { l = lum($3, $4, $5)
      if ($1 >= 12 && $1 < 60 && $3 == 255 && $4 == 255 && $5 == 255) left[$2]++
      if ($1 >= 160 && $1 < 200 && $3 == 255 && $4 == 255 && $5 == 255) right[$2]++
      # The face of the button under the left field: light enough for black
      # text, and neither white nor the window lime.
      if ($1 >= 12 && $1 < 60 && ratio(lum(0, 0, 0), l) >= 4.5 && !($3 == 0 && $4 == 255 && $5 == 0) &&
          !($3 == 255 && $4 == 255 && $5 == 255)) face[$2]++
      if ($2 < 6 && $1 > 200) { bar += l; barn++ }
    }
    END {
      for (y in left) if (left[y] >= 20) lrows++
      for (y in right) if (right[y] >= 20) rrows++
      for (y in face) if (face[y] >= 20) frows++
      printf "%d %d %d %.3f\n", lrows, rrows, frows, barn ? bar / barn : 1
    }') || return 1
  read -r lrows rrows frows bar <<<"$report"
  ((lrows >= 8 && rrows >= 8 && frows >= 8)) && later_than 0.1 "$bar"
}
poll_for "$STEP_DEADLINE" sampled ||
  fail "window in the darker scheme: rows of white in the left field, the right field, rows of" \
    "light button face, luminance of the menu bar: '$report'"
log "darker scheme: white field rows $lrows and $rrows, light button rows $frows, menu bar luminance $bar"
[[ -n ${QUORVALE_E2E_ARTIFACTS:-} ]] && mkdir -p "$QUORVALE_E2E_ARTIFACTS" &&
  cp "$work/window.png" "$QUORVALE_E2E_ARTIFACTS/quorvale-window-darker.png"

keys alt+f
keys e
expect_exit_code 0 "File > Exit"
