#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Checks the window's translation sources against the code: lupdate run over
the program's sources on a copy of each .ts file leaves no text unfinished
(a new or changed text) and none vanished (a text the code no longer has);
and every translation keeps its source's placeholders (%1, %2 in any order;
the last-resort box's %s and %p in their order) and adds no "&", since the
window marks the menus' access keys itself.

Usage: translations_complete.py LUPDATE SOURCE_FOLDER TS_FILE...
"""
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree


def problems_of(ts_file):
    """Yields a line for each message of ts_file that is not ready."""
    root = ElementTree.parse(ts_file).getroot()
    for context in root.iter("context"):
        name = context.findtext("name")
        for message in context.iter("message"):
            source = message.findtext("source") or ""
            translation = message.find("translation")
            where = f"{ts_file.name}: {name}: {source!r}"
            kind = translation.get("type") if translation is not None else "missing"
            if kind in ("unfinished", "vanished", "obsolete", "missing"):
                yield f"{where}: {kind}"
                continue
            text = translation.text or ""
            if sorted(re.findall(r"%\d", source)) != sorted(re.findall(r"%\d", text)):
                yield f"{where}: placeholders differ in {text!r}"
            if re.findall(r"%[sp]", source) != re.findall(r"%[sp]", text):
                yield f"{where}: %s and %p differ in {text!r}"
            if "&" in text and "&" not in source:
                yield f"{where}: adds an access-key marker in {text!r}"


def main():
    lupdate, sources, ts_files = sys.argv[1], sys.argv[2], sys.argv[3:]
    found = []
    with tempfile.TemporaryDirectory(prefix="quorvale-ts-") as scratch:
        for ts_file in map(pathlib.Path, ts_files):
            copy = pathlib.Path(scratch) / ts_file.name
            shutil.copyfile(ts_file, copy)
            subprocess.run([lupdate, "-silent", "-locations", "none", sources, "-ts", str(copy)],
                           check=True)
            found.extend(problems_of(copy))
    for line in found:
        print(line)
    print(f"{len(ts_files)} translation sources checked, {len(found)} problems")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
