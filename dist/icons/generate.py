#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Draws the hicolor icons (PNG sizes and a scalable SVG) from the window's XPM icon."""

import argparse
import filecmp
import pathlib
import struct
import sys
import tempfile
import zlib

HERE = pathlib.Path(__file__).resolve().parent
DEFAULT_XPM = HERE.parent.parent / "app" / "resources" / "quorvale.xpm"
PNG_SIZES = (16, 32, 48, 64, 128, 256)
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"
TRANSPARENT = (0, 0, 0, 0)


def read_xpm(path):
    """Returns the XPM's pixels as rows of (red, green, blue, alpha) tuples."""
    text = path.read_text(encoding="ascii")
    strings = []
    for line in text.splitlines():
        line = line.strip()
        if line.startswith('"'):
            strings.append(line[1 : line.index('"', 1)])
    width, height, colours, chars = (int(field) for field in strings[0].split()[:4])
    palette = {}
    for entry in strings[1 : 1 + colours]:
        key, fields = entry[:chars], entry[chars:].split()
        value = fields[fields.index("c") + 1]
        if value.lower() == "none":
            palette[key] = TRANSPARENT
        elif value.startswith("#") and len(value) == 7:
            palette[key] = (int(value[1:3], 16), int(value[3:5], 16), int(value[5:7], 16), 255)
        else:
            raise ValueError(f"{path}: colour {value!r} is neither None nor #RRGGBB")
    rows = strings[1 + colours : 1 + colours + height]
    if len(rows) != height or any(len(row) != width * chars for row in rows):
        raise ValueError(f"{path}: the pixel rows do not match {width}x{height}")
    return [[palette[row[x : x + chars]] for x in range(0, len(row), chars)] for row in rows]


def nearest(pixels, size):
    """Scales by repeating source pixels, so every output pixel is an XPM colour."""
    height, width = len(pixels), len(pixels[0])
    return [
        [pixels[(y * height) // size][(x * width) // size] for x in range(size)]
        for y in range(size)
    ]


def box_average(pixels, size):
    """Scales down by averaging whole blocks, weighting colour by alpha so that
    transparent pixels do not darken the edge."""
    height, width = len(pixels), len(pixels[0])
    if width % size or height % size:
        raise ValueError(f"{width}x{height} does not divide into {size}x{size} blocks")
    step_x, step_y = width // size, height // size
    out = []
    for y in range(size):
        row = []
        for x in range(size):
            block = [
                pixels[y * step_y + dy][x * step_x + dx]
                for dy in range(step_y)
                for dx in range(step_x)
            ]
            alpha = sum(p[3] for p in block)
            if alpha == 0:
                row.append(TRANSPARENT)
                continue
            colour = tuple((sum(p[c] * p[3] for p in block) + alpha // 2) // alpha for c in range(3))
            row.append(colour + ((alpha + len(block) // 2) // len(block),))
        out.append(row)
    return out


def scaled(pixels, size):
    if size < len(pixels):
        return box_average(pixels, size)
    return nearest(pixels, size)


def png_bytes(pixels):
    """Encodes RGBA rows as a PNG with no time stamp, so equal pixels give equal files."""

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    height, width = len(pixels), len(pixels[0])
    raw = b"".join(b"\x00" + bytes(channel for pixel in row for channel in pixel) for row in pixels)
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (
        PNG_SIGNATURE
        + chunk(b"IHDR", header)
        + chunk(b"IDAT", zlib.compress(raw, 9))
        + chunk(b"IEND", b"")
    )


def png_pixels(data):
    """Decodes an 8-bit RGBA, non-interlaced PNG into its header and unfiltered rows."""
    if not data.startswith(PNG_SIGNATURE):
        raise ValueError("not a PNG")
    position, header, compressed = len(PNG_SIGNATURE), None, b""
    while position < len(data):
        (length,) = struct.unpack(">I", data[position : position + 4])
        kind = data[position + 4 : position + 8]
        body = data[position + 8 : position + 8 + length]
        position += 12 + length
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            compressed += body
    width, height, depth, colour_type, _, _, interlace = header
    if (depth, colour_type, interlace) != (8, 6, 0):
        return header, None
    raw = zlib.decompress(compressed)
    stride, rows, previous = width * 4, [], bytearray(width * 4)
    for y in range(height):
        start = y * (stride + 1)
        kind, line = raw[start], bytearray(raw[start + 1 : start + 1 + stride])
        for i in range(stride):
            left = line[i - 4] if i >= 4 else 0
            up = previous[i]
            upper_left = previous[i - 4] if i >= 4 else 0
            if kind == 1:
                line[i] = (line[i] + left) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + up) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 0xFF
            elif kind == 4:
                estimate = left + up - upper_left
                distances = (abs(estimate - left), abs(estimate - up), abs(estimate - upper_left))
                predictor = (left, up, upper_left)[distances.index(min(distances))]
                line[i] = (line[i] + predictor) & 0xFF
        rows.append(bytes(line))
        previous = line
    return header, rows


def svg_text(pixels):
    """One rectangle for each horizontal run of one opaque colour, drawn with crisp edges."""
    height, width = len(pixels), len(pixels[0])
    lines = [
        '<?xml version="1.0" encoding="UTF-8"?>',
        "<!-- SPDX-License-Identifier: MIT -->",
        "<!-- Generated by dist/icons/generate.py from app/resources/quorvale.xpm. -->",
        f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="{height}" '
        f'viewBox="0 0 {width} {height}" shape-rendering="crispEdges">',
    ]
    for y, row in enumerate(pixels):
        x = 0
        while x < width:
            run_end = x
            while run_end < width and row[run_end] == row[x]:
                run_end += 1
            red, green, blue, alpha = row[x]
            if alpha:
                lines.append(
                    f'  <rect x="{x}" y="{y}" width="{run_end - x}" height="1" '
                    f'fill="#{red:02X}{green:02X}{blue:02X}"/>'
                )
            x = run_end
    lines.append("</svg>")
    return "\n".join(lines) + "\n"


def generate(xpm, output):
    """Writes <N>x<N>/quorvale.png for each size and scalable/quorvale.svg under output."""
    pixels = read_xpm(xpm)
    for size in PNG_SIZES:
        folder = output / f"{size}x{size}"
        folder.mkdir(parents=True, exist_ok=True)
        (folder / "quorvale.png").write_bytes(png_bytes(scaled(pixels, size)))
    (output / "scalable").mkdir(parents=True, exist_ok=True)
    (output / "scalable" / "quorvale.svg").write_text(svg_text(pixels), encoding="utf-8")


def same_image(fresh, committed):
    if committed.suffix == ".png":
        # Compared by pixels: another zlib may compress the same pixels differently.
        return png_pixels(fresh.read_bytes()) == png_pixels(committed.read_bytes())
    return filecmp.cmp(fresh, committed, shallow=False)


def check(xpm, committed):
    """Regenerates into a temporary folder; returns the committed files that differ or are missing."""
    with tempfile.TemporaryDirectory() as temporary:
        fresh_root = pathlib.Path(temporary)
        generate(xpm, fresh_root)
        stale = []
        for fresh in sorted(p for p in fresh_root.rglob("*") if p.is_file()):
            relative = fresh.relative_to(fresh_root)
            target = committed / relative
            if not target.is_file() or not same_image(fresh, target):
                stale.append(str(relative))
        return stale


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--xpm", type=pathlib.Path, default=DEFAULT_XPM)
    parser.add_argument("--output", type=pathlib.Path, default=HERE)
    parser.add_argument(
        "--check",
        action="store_true",
        help="compare the files under --output with fresh ones instead of writing them",
    )
    arguments = parser.parse_args()
    if not arguments.check:
        generate(arguments.xpm, arguments.output)
        return 0
    stale = check(arguments.xpm, arguments.output)
    for name in stale:
        print(f"{arguments.output / name}: differs from what {arguments.xpm} gives", file=sys.stderr)
    if stale:
        print("Run dist/icons/generate.py and commit the icons.", file=sys.stderr)
        return 1
    print(f"{len(PNG_SIZES) + 1} icons match {arguments.xpm}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
