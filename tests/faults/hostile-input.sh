#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Awkward input for the real quorvale-count: odd file names, links, a FIFO,
# and files that grow or shrink while they are counted. Each gives the right
# count or a clear error, and never a crash.
# Usage: hostile-input.sh QUORVALE_COUNT FAULT_LIBRARY
set -uo pipefail
# shellcheck source=tests/faults/lib.sh
source "$(dirname "$0")/lib.sh"
counter=$(realpath "$1")
library=$(realpath "$2")
work=$(mktemp -d)
cleanup() {
  [[ -n ${writer:-} ]] && kill "$writer" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# strerror NAME: the system's text for an errno, as the counter shows it.
strerror() { perl -MPOSIX -e 'print strerror(&{"POSIX::$ARGV[0]"}())' "$1"; }

# expect NAME WANT_STDOUT WANT_STDERR WANT_STATUS -- ARGS...
expect() {
  local name=$1 want_out=$2 want_err=$3 want_status=$4
  shift 5
  local out err status problems=()
  out=$("$counter" "$@" 2>"$work/err" </dev/null)
  status=$?
  err=$(cat "$work/err")
  [[ $out == "$want_out" ]] || problems+=("stdout: got [$out], want [$want_out]")
  [[ $err == "$want_err" ]] || problems+=("stderr: got [$err], want [$want_err]")
  [[ $status == "$want_status" ]] || problems+=("status: got $status, want $want_status")
  report "$name" "${problems[@]}"
}

posts() {  # posts N: N posts in CR LF lines
  local post='From: a@example.invalid\r\nMessage-ID: <1@example.invalid>\r\n\r\nBody.\r\n'
  local hundred
  hundred=$(printf "$post%.0s" $(seq 1 100))
  local i
  for ((i = 0; i < $1 / 100; i++)); do printf '%b' "$hundred"; done
  for ((i = 0; i < $1 % 100; i++)); do printf '%b' "$post"; done
}

posts 3 > "$work/three.txt"
spaced="$work/with spaces.txt"
newline="$work/with"$'\n'"newline.txt"
latin1="$work/caf"$'\xe9'".txt"
dash="$work/-starts-with-dash.txt"
for name in "$spaced" "$newline" "$latin1" "$dash"; do cp "$work/three.txt" "$name"; done
ln -s three.txt "$work/link.txt"
ln -s link.txt "$work/link-to-link.txt"
ln -s loop-b "$work/loop-a"
ln -s loop-a "$work/loop-b"
ln -s missing.txt "$work/dangling.txt"

expect "a name with spaces" 3 "" 0 -- "$spaced"
expect "a name with a newline" 3 "" 0 -- "$newline"
expect "a name that is not UTF-8" 3 "" 0 -- "$latin1"
expect "a name with a leading dash, after --" 3 "" 0 -- -- "$dash"
pushd "$work" >/dev/null || exit 1
expect "a name with a leading dash, as ./" 3 "" 0 -- "./-starts-with-dash.txt"
popd >/dev/null || exit 1
expect "a symbolic link is followed" 3 "" 0 -- "$work/link.txt"
expect "a chain of links is followed" 3 "" 0 -- "$work/link-to-link.txt"
expect "a loop of links" "" "quorvale-count: $work/loop-a: $(strerror ELOOP)" 2 -- "$work/loop-a"
expect "a dangling link" "" "quorvale-count: $work/dangling.txt: $(strerror ENOENT)" 2 -- "$work/dangling.txt"

# Standard input closed: an invalid handle, whatever the counter opens first.
out=$("$counter" "$work/three.txt" - 2>"$work/err" <&-)
status=$?
problems=()
[[ $out == "$work/three.txt:3" ]] || problems+=("stdout: got [$out]")
[[ $(cat "$work/err") == "quorvale-count: (standard input): $(strerror EBADF)" ]] ||
  problems+=("stderr: got [$(cat "$work/err")]")
[[ $status == 2 ]] || problems+=("status: got $status, want 2")
report "standard input closed" "${problems[@]}"

# A FIFO: counted as its writer delivers, to the writer's end.
mkfifo "$work/fifo"
{ posts 2; sleep 0.2; posts 5; } > "$work/fifo" &
writer=$!
expect "a FIFO is read to its writer's end" 7 "" 0 -- "$work/fifo"
wait "$writer" 2>/dev/null
writer=

# A FIFO that counts 0 gets the note on Unix line ends from the count itself
# and ends: nothing reads it a second time, which would wait for a writer
# that never comes.
mkfifo "$work/unix-fifo"
printf 'Path: x\nMessage-ID: <1@x>\n' > "$work/unix-fifo" &
writer=$!
expect "a FIFO that counts 0 gets the note and ends" 0 \
  "quorvale-count: $work/unix-fifo: note: 1 more line begins with \"Message-ID:\" after a Unix (LF) line end; --lf counts it" \
  0 -- "$work/unix-fifo"
wait "$writer" 2>/dev/null
writer=

# A decompression bomb, a few hundred KiB that expand to 320 MB of posts, is
# counted as it streams, to the last post.
yes 'Message-ID: <x@y>' | head -n 20000000 | zstd -q -c > "$work/bomb.zst"
expect "a zstd bomb of 20 million posts is counted whole" 20000000 "" 0 -- --lf "$work/bomb.zst"
head -c 300000000 /dev/zero | xz -1 -T1 -c > "$work/zeros.xz"
expect "an xz bomb of zeros counts 0" 0 "" 0 -- "$work/zeros.xz"

# count_while_changing FILE NTH THREADS COMMAND...: counts FILE with -j
# THREADS (empty: the default), the counter's NTH read of FILE held by the
# fault library until COMMAND has changed the file, so that the change falls
# between two reads for certain; leaves the count in `out` and any failure in
# `problems`.
count_while_changing() {
  local file=$1 nth=$2 threads=$3 status hold=$work/hold changed=$work/changed
  shift 3
  local options=()
  [[ -n $threads ]] && options=(-j "$threads")
  rm -f "$hold" "$changed"
  mkfifo "$hold"
  # Opening the FIFO waits for the held read; closing it lets the read go.
  { exec 3>"$hold" && "$@" && touch "$changed"; } &
  writer=$!
  out=$(LD_PRELOAD=$library ASAN_OPTIONS=verify_asan_link_order=0 QUORVALE_FAULT_PATH=$file \
    QUORVALE_FAULT_CALL=hold-read QUORVALE_FAULT_NTH=$nth QUORVALE_FAULT_FIFO=$hold \
    "$counter" "${options[@]}" "$file" 2>"$work/err")
  status=$?
  # A counter that never made that read left the change waiting.
  kill "$writer" 2>/dev/null
  wait "$writer" 2>/dev/null
  writer=
  problems=()
  [[ $status == 0 && -z $(cat "$work/err") ]] || problems+=("status $status, stderr [$(cat "$work/err")]")
  [[ -f $changed ]] || problems+=("the count ended before its read $nth, so the file never changed")
}

# A file that grows while it is counted: a count of what was there before or
# after, never a failure. Read in one pass, the file is read to its new end.
grow() { posts 10000 >>"$work/growing.txt"; }
for threads in 1 ""; do
  posts 20000 >"$work/growing.txt"
  count_while_changing "$work/growing.txt" 2 "$threads" grow
  if [[ $threads == 1 ]]; then
    [[ $out == 30000 ]] || problems+=("count [$out], want 30000")
  else
    [[ $out == 20000 || $out == 30000 ]] || problems+=("count [$out], want 20000 or 30000")
  fi
  report "a file that grows while it is counted, -j ${threads:-default}" "${problems[@]}"
done

# A file cut short while it is counted: the count ends where the data ends.
# The first read of the pass in one stream ends before the cut, so that pass
# counts exactly what is left; a split count may have counted a range past
# the cut before it, and counts at least what is left.
least=""
for threads in 1 ""; do
  posts 200000 >"$work/shrinking.txt"
  [[ -n $least ]] || least=$(head -c 1000000 "$work/shrinking.txt" | "$counter")
  count_while_changing "$work/shrinking.txt" 2 "$threads" truncate -s 1000000 "$work/shrinking.txt"
  if [[ $threads == 1 ]]; then
    [[ $out == "$least" ]] || problems+=("count [$out], want $least")
  else
    [[ $out =~ ^[0-9]+$ ]] && ((out >= least && out <= 200000)) ||
      problems+=("count [$out] outside $least to 200000")
  fi
  report "a file cut short while it is counted, -j ${threads:-default}" "${problems[@]}"
done

# A file large enough to be split, cut short while its ranges are read: the
# count of a prefix of the file, at least what is left, never a failure.
yes $'Message-ID: <x@y>\r' | head -c $((72 << 20)) >"$work/large.txt"
lines=$(((72 << 20) / 19))
kept=$(((40 << 20) / 19))
count_while_changing "$work/large.txt" 3 2 truncate -s $((kept * 19)) "$work/large.txt"
[[ $out =~ ^[0-9]+$ ]] && ((out >= kept && out <= lines)) ||
  problems+=("count [$out] outside $kept to $lines")
report "a file split in ranges, cut short while it is counted" "${problems[@]}"

finish
