#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Faults injected into the real quorvale-count: each failing open, read or
# close shows the system's text for its errno, the other files are still
# counted, the exit status says so, and no descriptor of the file is left
# open; also when a large file is split across threads.
# Usage: cli-faults.sh QUORVALE_COUNT FAULT_LIBRARY
set -uo pipefail
# shellcheck source=tests/faults/lib.sh
source "$(dirname "$0")/lib.sh"
counter=$1
library=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# An export of more than one system read (256 KiB), so a read can fail in the middle.
export_file=$work/news.txt
for i in $(seq 1 4000); do
  printf 'Path: news.example.invalid\r\nMessage-ID: <%d@example.invalid>\r\nSubject: post %d\r\n\r\nBody.\r\n' "$i" "$i"
done > "$export_file"
# Large enough to be split across threads: 200 copies (about 80 MiB), 800000 posts.
big_file=$work/big.txt
for _ in $(seq 1 200); do cat "$export_file"; done > "$big_file"
other=$work/other.txt
printf 'Message-ID: <1@x>\r\nMessage-ID: <2@x>\r\n' > "$other"

# strerror NAME: the system's text for an errno, as the counter shows it.
strerror() { perl -MPOSIX -e 'print strerror(&{"POSIX::$ARGV[0]"}())' "$1"; }

# check NAME CALL NTH ERRNO EXPECTED_STDOUT EXPECTED_STDERR EXPECTED_STATUS
check() {
  local name=$1 call=$2 nth=$3 errno_name=$4 want_out=$5 want_err=$6 want_status=$7
  local file=${watched_file:-$export_file}
  local report=$work/report out err status options=()
  [[ -n ${counter_options:-} ]] && options=("$counter_options")
  rm -f "$report"
  out=$(LD_PRELOAD=$library ASAN_OPTIONS=verify_asan_link_order=0 \
    QUORVALE_FAULT_PATH=$file QUORVALE_FAULT_CALL=$call QUORVALE_FAULT_NTH=$nth \
    QUORVALE_FAULT_ERRNO=$errno_name QUORVALE_FAULT_REPORT=$report \
    "$counter" "${options[@]}" "$file" "$other" 2>"$work/err")
  status=$?
  err=$(cat "$work/err")
  local problems=()
  [[ $out == "$want_out" ]] || problems+=("stdout: got [$out], want [$want_out]")
  [[ $err == "$want_err" ]] || problems+=("stderr: got [$err], want [$want_err]")
  [[ $status == "$want_status" ]] || problems+=("status: got $status, want $want_status")
  if [[ ! -f $report ]]; then
    problems+=("the fault library did not load")
  elif ! grep -q '^open=0 ' "$report"; then
    problems+=("descriptors left open: $(cat "$report")")
  elif (($(sed -n 's/.* calls=//p' "$report") < nth)); then
    problems+=("the fault was never reached: $(cat "$report")")
  fi
  report "$name" "${problems[@]}"
}

prefix="quorvale-count: $export_file:"
tail_line="$other:2"
check "open: no such file"        open  1 ENOENT "$tail_line" "$prefix $(strerror ENOENT)" 2
check "open: permission denied"   open  1 EACCES "$tail_line" "$prefix $(strerror EACCES)" 2
check "open: too many open files" open  1 EMFILE "$tail_line" "$prefix $(strerror EMFILE)" 2
check "read: first read fails"    read  1 EIO    "$tail_line" "$prefix $(strerror EIO)"    2
check "read: fails mid-file"      read  2 EIO    "$tail_line" "$prefix $(strerror EIO)"    2
check "read: broken pipe is no end" read 2 EPIPE "$tail_line" "$prefix $(strerror EPIPE)"  2
check "read: interrupted"         read  2 EINTR  "$export_file:4000
$tail_line" "" 0
check "close: fails after a full count" close 1 EIO "$export_file:4000
$tail_line" "$prefix $(strerror EIO)" 2
# Four threads for two files: two for each, so the large one is split.
watched_file=$big_file
counter_options=-j4
prefix="quorvale-count: $big_file:"
check "split: the first read fails"  read 1 EIO    "$tail_line" "$prefix $(strerror EIO)" 2
check "split: a later read fails"    read 40 EIO   "$tail_line" "$prefix $(strerror EIO)" 2
check "split: a read is interrupted" read 40 EINTR "$big_file:800000
$tail_line" "" 0

finish
