#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Faults injected into the real quorvale window program, offscreen: the driver
# module chooses the export with File > Open, clicks Run, reads and closes any
# error box and ends with File > Exit. For each failing open, read or close the
# box shows its text under the caption "Quorvale", the program carries on and
# exits with code 0, and no descriptor of the file is left open, neither while
# the box shows, nor after Run, nor at exit.
# Usage: app-faults.sh QUORVALE FAULT_LIBRARY DRIVER_LIBRARY
set -uo pipefail
# shellcheck source=tests/faults/lib.sh
source "$(dirname "$0")/../lib.sh"
program=$1
fault_library=$2
driver_library=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Private folders for the toolkit's runtime files and settings.
mkdir -m 700 "$work/runtime" "$work/config"

# An export of more than one system read (256 KiB), so a read can fail in the middle.
export_file=$(realpath "$work")/news.txt
posts=4000
for ((i = 1; i <= posts; i++)); do
  printf 'Path: news.example.invalid\r\nMessage-ID: <%d@example.invalid>\r\nSubject: post %d\r\n\r\nBody.\r\n' "$i" "$i"
done > "$export_file"
before=$(sha256sum < "$export_file")

# check NAME CALL NTH ERRNO EXPECTED_COUNT EXPECTED_BOX [INPUT]
#   CALL "none" injects nothing; an empty EXPECTED_BOX means no box at all.
#   INPUT "file" (the default) chooses the export with File > Open and gives
#   the program /dev/null as standard input; "stdin" chooses nothing and gives
#   it the export as standard input; "closed" chooses nothing and starts it
#   with standard input closed.
check() {
  local name=$1 call=$2 nth=$3 errno_name=$4 want_count=$5 want_box=$6 input=${7:-file}
  local report=$work/report err=$work/err status choose=1
  local input_fd=-
  case $input in
    file) exec {input_fd}</dev/null ;;
    stdin) exec {input_fd}< <(cat "$export_file") ;;
  esac
  [[ $input == file ]] || choose=0
  rm -f "$report"
  # The preloads go to the program alone: timeout, loaded with the fault
  # library too, would write its own report over the program's at its exit.
  timeout -k 5 60 env QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$work/runtime" \
    XDG_CONFIG_HOME="$work/config" \
    LD_PRELOAD="$fault_library $driver_library" ASAN_OPTIONS=verify_asan_link_order=0 \
    QUORVALE_DRIVE_FILE="$export_file" QUORVALE_DRIVE_CHOOSE=$choose \
    QUORVALE_FAULT_PATH="$export_file" QUORVALE_FAULT_CALL="$call" QUORVALE_FAULT_NTH="$nth" \
    QUORVALE_FAULT_ERRNO="$errno_name" QUORVALE_FAULT_REPORT="$report" \
    "$program" <&"$input_fd" >/dev/null 2>"$err"
  status=$?
  [[ $input_fd == - ]] || exec {input_fd}<&-
  local driver boxes titles box_fds
  driver=$(sed -n 's/^driver: //p' "$err")
  boxes=$(sed -n 's/^box=//p' <<<"$driver")
  titles=$(sed -n 's/^box-title=//p' <<<"$driver")
  box_fds=$(sed -n 's/^box-open-fds=//p' <<<"$driver")

  local problems=()
  grep -qx 'fd-probe=1' <<<"$driver" ||
    problems+=("the driver's descriptor check does not see an open descriptor: [$(grep '^fd-probe=' <<<"$driver")]")
  [[ $status == 0 ]] || problems+=("exit status: got $status, want 0")
  grep -q '^stuck at ' <<<"$driver" && problems+=("driver: $(grep '^stuck at ' <<<"$driver")")
  grep -qx 'exit' <<<"$driver" || problems+=("File > Exit was never reached")
  [[ $boxes == "$want_box" ]] || problems+=("error box: got [${boxes:-none}], want [${want_box:-none}]")
  if [[ -n $want_box ]]; then
    [[ $titles == Quorvale ]] || problems+=("box caption: got [$titles], want [Quorvale]")
    [[ $box_fds == 0 ]] || problems+=("descriptors of the file open while the box shows: [$box_fds]")
  fi
  grep -qxF "count=$want_count" <<<"$driver" ||
    problems+=("count field after Run: got [$(sed -n 's/^count=//p' <<<"$driver")], want [$want_count]")
  grep -qx 'open-fds=0' <<<"$driver" ||
    problems+=("descriptors of the file open after Run: [$(sed -n 's/^open-fds=//p' <<<"$driver")]")
  if [[ ! -f $report ]]; then
    problems+=("the fault library did not load (no report)")
  elif ! grep -q '^open=0 ' "$report"; then
    problems+=("descriptors left open at exit: $(cat "$report")")
  elif [[ $call != none ]] && (($(sed -n 's/.* calls=//p' "$report") < nth)); then
    problems+=("the fault was never reached: $(cat "$report"), want at least $nth $call calls")
  fi
  [[ $(sha256sum < "$export_file") == "$before" ]] || problems+=("the export was changed")

  report "$name" "${problems[@]}"
  # What the program itself said, under a failed case.
  if ((${#problems[@]})); then
    grep -v '^driver: ' "$err" | tail -n 20 | sed 's/^/  | /'
  fi
}

check "no fault: the count, no box"        none  1 0      "$posts" ""
check "open: no such file"                 open  1 ENOENT ""       "File not found."
check "open: permission denied"            open  1 EACCES ""       "File access denied."
check "open: too many open files"          open  1 EMFILE ""       "Too many open files."
check "read: fails mid-file"               read  2 EIO    ""       "I/O error 1117."
check "close: fails after a full count"    close 1 EIO    "$posts" "I/O error 1117."
check "no file chosen: standard input"     none  1 0      "$posts" ""              stdin
check "no file chosen, no standard input"  none  1 0      ""       "I/O error 6."   closed

finish
