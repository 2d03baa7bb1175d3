#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# What the window says beyond the count, under X and over AT-SPI as a screen
# reader gets it: the note on what another rule would add, and its button;
# the error box's line naming the file and the cause; a second Run on a
# piped standard input; the total of a folder named on the command line and
# of two files dropped on the window, each as the counter's --total gives it.
#
# Usage: sources.sh PROGRAM COUNTER DRAG_SOURCE CASE
#   CASE  note          an LF mbox with markers in two cases, --lf: the note
#                       says Ignore Case would add 2; Alt+I counts all 5
#         damaged-xz    an .xz with a byte changed: "I/O error 23." and under
#                       it the file's full path and the xz decoder's words
#         stdin-twice   standard input from a pipe: the count, then a second
#                       Run that says the input was read and shows no count
#         folder        a folder with subfolders and a packed file: its total
#         drop          two files dragged from another window: "2 files" and
#                       their total
set -euo pipefail
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"

app=$1
counter=$2
drag_source=$3
case_name=$4

start_desktop
start_accessibility_bus

# Waits until the count field shows exactly $1.
expect_count() {
  local want=$1 report=
  count_is() {
    report=$(atspi_fields 2>"$work/atspi.err") || return 1
    grep -qx "Number of Posts${want:+: $want}|.*|$want" <<<"$report"
  }
  poll_for "$STEP_DEADLINE" count_is || fail "count field: expected '$want', AT-SPI saw '$report'"
  log "count field: '$want'"
}

# Prints the texts of the program's labels, one a line, as AT-SPI names them.
label_texts() {
  atspi_query <<'PY'
for node in program_nodes():
    if node.getRole() == pyatspi.ROLE_LABEL and node.name:
        print(node.name.replace("\n", "\\n"))
PY
}

# Waits for a label of the program whose text holds every one of the words
# given; prints it.
expect_label() {
  local found='' labels=''
  has_label() {
    labels=$(label_texts 2>"$work/atspi.err") || return 1
    local line word
    while IFS= read -r line; do
      for word in "$@"; do
        [[ $line == *"$word"* ]] || continue 2
      done
      found=$line
      return 0
    done <<<"$labels"
    return 1
  }
  poll_for "$STEP_DEADLINE" has_label "$@" ||
    fail "no label with '$*'; AT-SPI saw: $(tr '\n' '|' <<<"${labels:-}")"
  log "label: $found"
}

# The description of the count field, which carries the note with the count.
count_description() {
  atspi_query <<'PY'
for node in program_nodes():
    if node.getRole() == pyatspi.ROLE_TEXT and node.name.startswith("Number of Posts"):
        print(node.description.replace("\n", "\\n"))
PY
}

shoot() {
  [[ -n ${QUORVALE_E2E_ARTIFACTS:-} ]] || return 0
  mkdir -p "$QUORVALE_E2E_ARTIFACTS"
  import -window root "$QUORVALE_E2E_ARTIFACTS/quorvale-sources-$1.png" 2>/dev/null || true
}

case $case_name in
  note)
    printf 'Message-Id: <0@x>\nFrom a\nMessage-ID: <1@x>\n\nFrom b\nmessage-id: <2@x>\n\nFrom c\nMessage-ID: <3@x>\nMessage-ID: <4@x>\n' \
      >"$work/list.mbox"
    start_app "$app" --lf list.mbox
    wait_main_window
    keys Tab Tab Return
    expect_count 3
    note="Ignore Case would count 2 more (5 in all)."
    expect_label "$note"
    description=$(count_description)
    [[ $description == "$note" ]] || fail "count field's description: '$description'"
    # The window grew for the note: the controls above it are still whole.
    shoot note
    keys alt+i
    expect_count 5
    # Both rules are on: nothing more to say.
    if label_texts | grep -q "would count"; then fail "the note stayed after the full count"; fi
    ;;
  damaged-xz)
    for i in 1 2 3 4 5 6 7 8; do printf 'Message-ID: <%s@x>\r\nSubject: s\r\n\r\n' "$i"; done |
      xz -c >"$work/export.txt.xz"
    # A byte inside the compressed block, past the headers.
    printf 'Z' | dd of="$work/export.txt.xz" bs=1 seek=40 conv=notrunc 2>/dev/null
    start_app "$app" export.txt.xz
    wait_main_window
    keys Tab Tab Return
    box=$(wait_other_window_active "the error box")
    expect_title "$box" "Quorvale" "error box"
    expect_label "I/O error 23."
    expect_label "$work/export.txt.xz: " "xz"
    shoot damaged-xz
    expect_count ''
    keys Return
    wait_window_gone "$box" "the error box"
    ;;
  stdin-twice)
    printf 'Message-ID: <1@x>\r\nMessage-ID: <2@x>\r\n' >"$work/input.txt"
    # A pipe, not the file itself.
    mkfifo "$work/input.fifo"
    (cat "$work/input.txt" >"$work/input.fifo") &
    background_pids+=("$!")
    APP_STDIN=$work/input.fifo start_app "$app"
    wait_main_window
    keys Tab Tab Return
    expect_count 2
    keys Return
    box=$(wait_other_window_active "the information box")
    expect_title "$box" "Quorvale" "information box"
    expect_label "Standard input has been read to its end"
    shoot stdin-twice
    expect_count ''
    keys Return
    wait_window_gone "$box" "the information box"
    expect_count ''
    ;;
  folder)
    mkdir -p "$work/spool/a/deep" "$work/spool/b"
    printf 'Message-ID: <1@x>\r\n' >"$work/spool/one.txt"
    printf 'Message-ID: <2@x>\r\nMessage-ID: <3@x>\r\n' >"$work/spool/a/deep/two.txt"
    printf 'Message-ID: <4@x>\r\nmessage-id: <5@x>\r\n' | gzip -c >"$work/spool/b/packed.gz"
    total=$("$counter" -r --total "$work/spool")
    [[ $total == 4 ]] || fail "the counter's total: '$total'"
    start_app "$app" spool
    wait_main_window
    keys Tab Tab Return
    expect_count "$total"
    shoot folder
    ;;
  drop)
    printf 'Message-ID: <1@x>\r\n' >"$work/one.txt"
    printf 'Message-ID: <2@x>\r\nMessage-ID: <3@x>\r\n' | xz -c >"$work/two.txt.xz"
    total=$("$counter" --total "$work/one.txt" "$work/two.txt.xz")
    start_app "$app"
    wait_main_window
    read -r win_x win_y win_w win_h <<<"$(outer_geometry "$main_win")"
    "$drag_source" "$work/one.txt" "$work/two.txt.xz" >"$work/drag.out" 2>"$work/drag.err" &
    drag_pid=$!
    background_pids+=("$drag_pid")
    source_win=
    find_source() { source_win=$(xdotool search --onlyvisible --name '^Drag source$' | head -n 1) && [[ -n $source_win ]]; }
    wait_until "$STEP_DEADLINE" "the drag source" find_source
    xdotool windowmove "$source_win" $((win_x + win_w + 40)) "$win_y"
    sleep 0.3
    read -r src_x src_y _ <<<"$(outer_geometry "$source_win")"
    xdotool mousemove $((src_x + 40)) $((src_y + 40)) mousedown 1
    # Over the window's client area in steps, as a hand moves.
    for step in 1 2 3 4 5 6 7 8; do
      xdotool mousemove $((src_x + 40 - step * (src_x - win_x - win_w / 2) / 8)) \
        $((src_y + 40 - step * (src_y + 40 - win_y - win_h / 2) / 8))
      sleep 0.1
    done
    sleep 0.3
    xdotool mouseup 1
    drag_over() { ! kill -0 "$drag_pid" 2>/dev/null; }
    wait_until "$STEP_DEADLINE" "the drag's end" drag_over
    drag_status=0
    wait "$drag_pid" || drag_status=$?
    ((drag_status == 0)) || fail "the window did not take the drop ($(cat "$work/drag.err"))"
    report=
    named() {
      report=$(atspi_fields 2>"$work/atspi.err") || return 1
      grep -q '^File name|.*|2 files$' <<<"$report"
    }
    poll_for "$STEP_DEADLINE" named || fail "file-name field: $report"
    xdotool windowactivate --sync "$main_win" 2>/dev/null || true
    wait_active "$main_win" "the main window"
    keys Tab Tab Return
    expect_count "$total"
    shoot drop
    ;;
  *) fail "unknown case: $case_name" ;;
esac

wait_active "$main_win" "the main window"
keys alt+f
keys e
expect_exit_code 0 "File > Exit"
