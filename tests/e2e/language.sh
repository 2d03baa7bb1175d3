#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The window in the user's language: started with LANG=de_DE.UTF-8 (or
# fr_FR.UTF-8), which need not be generated on the machine, the menus, the
# caption over the count, Run and the fields speak that language to a screen
# reader; the translated access keys open the menus' items; and Qt's own
# dialogs speak the same language: the file dialog is titled "Öffnen"
# ("Ouvrir") and its buttons read "Öffnen" and "Abbrechen" ("Ouvrir" and
# "Annuler"). The main window keeps its title, "Quorvale", and its stored
# outer size. With SCREENSHOT, the window as it first shows is saved there.
#
# Usage: language.sh PROGRAM de|fr [SCREENSHOT]
set -euo pipefail
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"

app=$1
language=$2
screenshot=${3:-}

# What the window shows in each language: the locale, the names a screen
# reader gets (menus, caption, Run, the file-name field), the keys of File >
# Open, Help > About and File > Exit, and Qt's own texts.
case $language in
  de)
    locale=de_DE.UTF-8
    names=(Datei Optionen Hilfe "Zahl der Beiträge" Zählen Dateiname)
    open_keys=(alt+d f) about_keys=(alt+h b) exit_keys=(alt+d b)
    about_title="Über Quorvale"
    dialog_title=Öffnen dialog_buttons=(Öffnen Abbrechen)
    ;;
  fr)
    locale=fr_FR.UTF-8
    names=(Fichier Options Aide "Nombre d’articles" Compter "Nom du fichier")
    open_keys=(alt+f o) about_keys=(alt+a p) exit_keys=(alt+f q)
    about_title="À propos de Quorvale"
    dialog_title=Ouvrir dialog_buttons=(Ouvrir Annuler)
    ;;
  *) fail "unknown language: $language" ;;
esac

start_desktop
start_accessibility_bus
# The program alone gets the locale; the X tools keep the desktop's.
LANG=$locale start_app "$app"
wait_main_window

# Prints ROLE|NAME for each node of the program's tree.
atspi_names() {
  atspi_query <<'PY'
for node in program_nodes():
    print("%s|%s" % (node.getRoleName(), node.name))
PY
}

report=
all_shown() {
  report=$(atspi_names 2>"$work/atspi.err") || return 1
  local name
  for name in "$@"; do
    grep -q "|$name\$" <<<"$report" || return 1
  done
}
poll_for "$STEP_DEADLINE" all_shown "${names[@]}" ||
  fail "not all of ${names[*]} over AT-SPI: '${report//$'\n'/; }' $(head -c 500 "$work/atspi.err")"
log "over AT-SPI: ${report//$'\n'/; }"
# The count field is named by its caption.
grep -qx "text|${names[3]}" <<<"$report" || fail "count field not named '${names[3]}': '$report'"
grep -q '|Number of Posts$\||Run$\||File$' <<<"$report" && fail "English texts beside $language: '$report'"

geometry=$(outer_geometry "$main_win")
[[ $geometry == "258 258 240 101" ]] || fail "outer geometry '$geometry', expected '258 258 240 101'"
if [[ -n $screenshot ]]; then
  mkdir -p "$(dirname "$screenshot")"
  read -r x y w h <<<"$geometry"
  import -window root -crop "${w}x${h}+${x}+${y}" +repage "$screenshot"
  log "screenshot: $screenshot"
fi

keys "${open_keys[@]}"
dialog=$(wait_other_window_active "the file dialog")
expect_title "$dialog" "$dialog_title" "file dialog"
poll_for "$STEP_DEADLINE" all_shown "${dialog_buttons[@]}" ||
  fail "the file dialog's buttons are not ${dialog_buttons[*]}: '${report//$'\n'/; }'"
grep -q '^push button|Cancel$' <<<"$report" && fail "Qt's English Cancel beside $language"
log "file dialog titled '$dialog_title' with buttons ${dialog_buttons[*]}"
keys Escape
wait_window_gone "$dialog" "the file dialog"
wait_active "$main_win" "the main window after the file dialog"

keys "${about_keys[@]}"
box=$(wait_other_window_active "the About box")
expect_title "$box" "$about_title" "About box"
keys Return
wait_window_gone "$box" "the About box"
wait_active "$main_win" "the main window after the About box"

keys "${exit_keys[@]}"
expect_exit_code 0 "File > Exit by its ${exit_keys[*]}"
