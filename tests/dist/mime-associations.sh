#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The installed desktop entry as GLib (gio) and xdg-utils (xdg-mime) read it
# in a fresh home where no default application is chosen: Quorvale is never
# what opens a text file, while "Open with" offers it for the types an
# export, a compressed file or an archive is known by, an export without a
# name's ending included.
#
# Usage: mime-associations.sh BUILD_DIR
set -euo pipefail

build=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/quorvale-mime.XXXXXX")
trap 'rm -rf "$work"' EXIT

fail() {
  echo "mime-associations: FAIL: $*" >&2
  exit 1
}

prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
[[ -f $prefix/share/applications/quorvale.desktop ]] || fail "no desktop entry installed"

# A text editor that owns text/plain, in a folder searched after Quorvale's,
# under a name that sorts after it: where both listed text/plain, desktops
# without a chosen default would pick Quorvale.
owners=$work/owners
mkdir -p "$owners/share/applications" "$work/bin"
printf '[Desktop Entry]\nType=Application\nName=Editor\nExec=zz-editor %%f\nMimeType=text/plain;\n' \
  >"$owners/share/applications/zz-editor.desktop"
printf '#!/bin/sh\n' >"$work/bin/zz-editor"
chmod +x "$work/bin/zz-editor"
# As the package's trigger does. It warns about the message/ types, which
# mail and news programs list as well.
for dir in "$prefix" "$owners"; do
  update-desktop-database "$dir/share/applications" 2>/dev/null
done

mkdir -p "$work/home" "$work/config-dirs"
desktop=(env -i PATH="$prefix/bin:$work/bin:/usr/bin:/bin" HOME="$work/home"
  XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share"
  XDG_CONFIG_DIRS="$work/config-dirs" XDG_DATA_DIRS="$prefix/share:$owners/share:/usr/share")

# gio mime TYPE: the default, then the registered applications, one a line.
default_of() { "${desktop[@]}" gio mime "$1" | sed -n 's/^Default application for .*: //p'; }
registered_for() {
  "${desktop[@]}" gio mime "$1" | sed -n '/^Registered applications:/,/^Recommended/p' |
    sed -n 's/^\t//p'
}

# A log file is text/plain's kind too: gio falls back to text/plain's owner.
for type in text/plain text/x-log; do
  default=$(default_of "$type")
  [[ $default == zz-editor.desktop ]] || fail "gio: default for $type is '$default'"
  ! registered_for "$type" | grep -qx quorvale.desktop || fail "gio: Quorvale is registered for $type"
  echo "mime-associations: gio opens $type with $default; Quorvale is not offered"
done
default=$("${desktop[@]}" xdg-mime query default text/plain)
[[ $default == zz-editor.desktop ]] || fail "xdg-mime: default for text/plain is '$default'"
echo "mime-associations: xdg-mime opens text/plain with $default"

for type in message/news message/rfc822 application/mbox application/gzip application/x-xz \
  application/zstd application/x-bzip2 application/x-lz4 application/x-lzip application/zip \
  application/x-tar application/x-compressed-tar application/x-xz-compressed-tar \
  application/x-zstd-compressed-tar; do
  registered_for "$type" | grep -qx quorvale.desktop || fail "gio: Quorvale is not offered for $type"
done
echo "mime-associations: Quorvale is offered for the export, compressed and archive types"

# An export without a name's ending is known by its first bytes.
printf 'Path: news.example!not-for-mail\r\nMessage-ID: <1@example>\r\n' >"$work/export"
type=$("${desktop[@]}" gio info -a standard::content-type "$work/export" |
  sed -n 's/^ *standard::content-type: //p')
[[ $type == message/news ]] || fail "an export's content type is '$type'"
registered_for "$type" | grep -qx quorvale.desktop || fail "gio: Quorvale is not offered for an export"
echo "mime-associations: an export reads as $type, for which Quorvale is offered"
