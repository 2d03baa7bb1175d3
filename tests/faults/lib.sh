# SPDX-License-Identifier: MIT
# Shared by the fault scripts: a line per case and the closing count.
# shellcheck shell=bash
failures=0
passed=0

# report NAME [PROBLEM...]: the case passed when no problem is given.
report() {
  local name=$1
  shift
  if (($#)); then
    printf 'FAIL %s\n' "$name"
    printf '  %s\n' "$@"
    failures=$((failures + 1))
  else
    printf 'ok   %s\n' "$name"
    passed=$((passed + 1))
  fi
}

# finish: the closing line; the exit status says whether every case passed.
finish() {
  echo "$passed passed, $failures failed"
  ((failures == 0))
}
