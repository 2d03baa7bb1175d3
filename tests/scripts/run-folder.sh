#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# scripts/run builds in the checkout but starts the program in the folder it
# was called from, with its arguments as given: a copy of the script in a
# scratch checkout, with set-up and CMake standing in for the real ones, so
# that nothing is installed or built. The program that the stand-in build
# makes prints the folder it was started in and its arguments.
#
# Usage: run-folder.sh SCRIPTS_RUN
set -euo pipefail

run_script=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "run-folder: $*" >&2
  exit 1
}

top=$work/checkout
mkdir -p "$top/scripts" "$work/bin" "$work/caller"
cp "$run_script" "$top/scripts/run"
printf '#!/bin/sh\necho setup >>"%s/log"\n' "$work" >"$top/scripts/setup"
# The program the build makes.
cat >"$work/program" <<'PROGRAM'
#!/bin/sh
echo "started in $PWD with $*"
PROGRAM
# cmake -S SRC -B BUILD ... is logged; cmake --build BUILD ... also puts the
# program at BUILD/app/quorvale.
cat >"$work/bin/cmake" <<CMAKE
#!/bin/sh
echo "cmake \$* in \$PWD" >>"$work/log"
if [ "\$1" = --build ]; then
  mkdir -p "\$2/app" && cp "$work/program" "\$2/app/quorvale" && chmod +x "\$2/app/quorvale"
fi
CMAKE
chmod +x "$top/scripts/run" "$top/scripts/setup" "$work/bin/cmake"

output=$(cd "$work/caller" && PATH=$work/bin:$PATH "$top/scripts/run" --lf export.txt)
expected="started in $work/caller with --lf export.txt"
[[ $output == "$expected" ]] || fail "expected '$expected', got '$output'"
grep -qx "cmake -S $top -B $top/build-run .*" "$work/log" ||
  fail "not configured in the checkout: $(cat "$work/log")"
grep -qx "cmake --build $top/build-run .*" "$work/log" ||
  fail "not built in the checkout: $(cat "$work/log")"
[[ ! -e $work/caller/build-run && -z $(ls -A "$work/caller") ]] ||
  fail "the caller's folder got files: $(ls -A "$work/caller")"
echo "run-folder: started in the caller's folder, built in the checkout"
