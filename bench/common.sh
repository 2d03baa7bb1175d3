# SPDX-License-Identifier: MIT
# Shared by the benchmark scripts: the packages they need, a Release build
# with the benchmarks on, and the export they time with its expected count.
# Source it from a script that has `set -euo pipefail`.
# shellcheck shell=bash
# shellcheck disable=SC2034  # export_file and expected are for the caller

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# need_package PACKAGE...: installs the Debian packages that are missing.
need_package() {
  local pkg missing=()
  for pkg in "$@"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' ||
      missing+=("$pkg")
  done
  ((${#missing[@]})) || return 0
  echo "Installing ${missing[*]}"
  local sudo_cmd=()
  [[ $(id -u) -ne 0 ]] && sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends \
    "${missing[@]}"
}

# release_build FOLDER APP TARGET...: configures FOLDER as a Release build
# with the benchmarks on and the tests off (APP: ON or OFF for the window
# program), unless it is configured already, and builds TARGETs. An existing
# folder must be a Release build.
release_build() {
  local build=$1 app=$2 type
  shift 2
  need_package libbenchmark-dev
  if [[ -f $build/CMakeCache.txt ]]; then
    type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt")
    [[ $type == Release ]] || { echo "$build is a '$type' build, not Release" >&2; return 1; }
  else
    cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUORVALE_BUILD_APP="$app" \
      -DBUILD_TESTING=OFF -DQUORVALE_BUILD_BENCH=ON >/dev/null
  fi
  cmake --build "$build" --target "$@" -j 2 >/dev/null
}

# bench_export BUILD DATA SIZE_MIB: writes a CRLF export of SIZE_MIB MiB into
# DATA with the project's export writer, once, and keeps its count beside it;
# sets export_file (an absolute path) and expected.
bench_export() {
  local build=$1 data=$2 size_mib=$3
  mkdir -p "$data"
  export_file=$(cd "$data" && pwd)/export-crlf-${size_mib}m.txt
  if [[ ! -s $export_file || ! -s $export_file.count ]]; then
    echo "Writing a ${size_mib} MiB CRLF export to $export_file"
    "$build/tests/support/quorvale_make_export" "$export_file" "$size_mib" --eol crlf \
      >"$export_file.count"
  fi
  expected=$(tr -dc '0-9' <"$export_file.count")
}
