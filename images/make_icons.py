#!/usr/bin/env python3
"""Draws the system icons: 256x256 indexed-colour PNGs, one cartridge per system with its short name
in large block letters, and a download arrow for the window's start-up icon.

Standard library only. Run from anywhere; writes the PNGs beside this script:
    python3 images/make_icons.py
"""

import os
import struct
import zlib

SIZE = 256

# 5x7 block letters, one string per row, '#' = ink.
GLYPHS = {
    'A': [".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"],
    'B': ["####.", "#...#", "#...#", "####.", "#...#", "#...#", "####."],
    'C': [".###.", "#...#", "#....", "#....", "#....", "#...#", ".###."],
    'D': ["####.", "#...#", "#...#", "#...#", "#...#", "#...#", "####."],
    'E': ["#####", "#....", "#....", "####.", "#....", "#....", "#####"],
    'F': ["#####", "#....", "#....", "####.", "#....", "#....", "#...."],
    'G': [".###.", "#...#", "#....", "#.###", "#...#", "#...#", ".####"],
    'M': ["#...#", "##.##", "#.#.#", "#.#.#", "#...#", "#...#", "#...#"],
    'N': ["#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#", "#...#"],
    'P': ["####.", "#...#", "#...#", "####.", "#....", "#....", "#...."],
    'S': [".####", "#....", "#....", ".###.", "....#", "....#", "####."],
    'W': ["#...#", "#...#", "#...#", "#.#.#", "#.#.#", "##.##", "#...#"],
    'X': ["#...#", "#...#", ".#.#.", "..#..", ".#.#.", "#...#", "#...#"],
    '4': ["...#.", "..##.", ".#.#.", "#..#.", "#####", "...#.", "...#."],
    '6': ["..##.", ".#...", "#....", "####.", "#...#", "#...#", ".###."],
}

# Palette indexes shared by every icon.
CLEAR, OUTLINE, BODY, SHADE, INK, CONTACT = range(6)

# file name -> (text, body colour, shade colour); colours chosen only to tell the icons apart.
ICONS = {
    'n64': ("N64", (0x2f, 0x7d, 0x4f), (0x1f, 0x55, 0x36)),
    'msx': ("MSX", (0x3a, 0x4f, 0x9a), (0x27, 0x35, 0x68)),
    'nes': ("NES", (0xb8, 0x3a, 0x32), (0x7d, 0x27, 0x22)),
    'ngp': ("NGP", (0x1f, 0x8a, 0x8a), (0x15, 0x5e, 0x5e)),
    'pce': ("PCE", (0xd9, 0x7b, 0x1e), (0x94, 0x54, 0x14)),
    'fc': ("FC", (0x8c, 0x2d, 0x5a), (0x5f, 0x1f, 0x3d)),
    'gb': ("GB", (0x6f, 0x7d, 0x23), (0x4b, 0x55, 0x18)),
    'gg': ("GG", (0x2b, 0x6c, 0xb0), (0x1d, 0x49, 0x78)),
    'md': ("MD", (0x44, 0x44, 0x4c), (0x2c, 0x2c, 0x32)),
    'sfc': ("SFC", (0x6b, 0x4f, 0xa3), (0x48, 0x35, 0x6f)),
    'sms': ("SMS", (0x9e, 0x2b, 0x2b), (0x6b, 0x1d, 0x1d)),
    'gba': ("GBA", (0x4a, 0x35, 0x8c), (0x32, 0x24, 0x5f)),
    'wsc': ("WSC", (0xb3, 0x8b, 0x12), (0x7a, 0x5e, 0x0c)),
}
DUMP_COLOURS = ((0x3d, 0x6e, 0x8c), (0x29, 0x4a, 0x5f))


def blank():
    return [[CLEAR] * SIZE for _ in range(SIZE)]


def fill_rect(img, x0, y0, x1, y1, colour):
    for y in range(max(0, y0), min(SIZE, y1)):
        row = img[y]
        for x in range(max(0, x0), min(SIZE, x1)):
            row[x] = colour


def fill_rounded(img, x0, y0, x1, y1, radius, colour):
    for y in range(y0, y1):
        for x in range(x0, x1):
            cx = min(max(x, x0 + radius), x1 - 1 - radius)
            cy = min(max(y, y0 + radius), y1 - 1 - radius)
            if (x - cx) ** 2 + (y - cy) ** 2 <= radius * radius:
                img[y][x] = colour


def draw_text(img, text, centre_x, centre_y, scale, colour):
    width = len(text) * 6 * scale - scale
    height = 7 * scale
    left = centre_x - width // 2
    top = centre_y - height // 2
    for i, ch in enumerate(text):
        for gy, row in enumerate(GLYPHS[ch]):
            for gx, cell in enumerate(row):
                if cell == '#':
                    x = left + (i * 6 + gx) * scale
                    y = top + gy * scale
                    fill_rect(img, x, y, x + scale, y + scale, colour)


def cartridge(text):
    """A cartridge seen from the front: body with a grip notch on top, the name on it, contacts below."""
    img = blank()
    fill_rounded(img, 16, 12, 240, 244, 28, OUTLINE)
    fill_rounded(img, 26, 22, 230, 234, 20, BODY)
    fill_rect(img, 88, 12, 168, 34, OUTLINE)           # grip notch
    fill_rect(img, 98, 22, 158, 34, CLEAR)
    fill_rect(img, 26, 182, 230, 192, SHADE)            # ridge above the contacts
    fill_rect(img, 40, 200, 216, 234, SHADE)
    for x in range(48, 212, 16):                         # edge-connector pins
        fill_rect(img, x, 206, x + 8, 234, CONTACT)
    scale = 11 if len(text) == 3 else 15
    draw_text(img, text, 128, 106, scale, INK)
    return img


def dump_arrow():
    """An arrow pointing down into an open tray: reading something out into a file."""
    img = blank()
    fill_rounded(img, 12, 12, 244, 244, 36, OUTLINE)
    fill_rounded(img, 22, 22, 234, 234, 28, BODY)
    fill_rect(img, 104, 40, 152, 132, INK)                # shaft
    for i in range(64):                                   # head, widening upwards
        fill_rect(img, 128 - (64 - i), 132 + i, 128 + (64 - i), 133 + i, INK)
    fill_rect(img, 44, 188, 212, 212, SHADE)              # tray
    fill_rect(img, 44, 160, 64, 212, SHADE)
    fill_rect(img, 192, 160, 212, 212, SHADE)
    return img


def palette(body, shade):
    return [(0, 0, 0), (0x1a, 0x1a, 0x1a), body, shade, (0xff, 0xff, 0xff), (0xe0, 0xb8, 0x40)]


def chunk(kind, data):
    payload = kind + data
    return struct.pack(">I", len(data)) + payload + struct.pack(">I", zlib.crc32(payload) & 0xffffffff)


def write_png(path, img, colours):
    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 3, 0, 0, 0)  # 8-bit indexed colour
    plte = b"".join(struct.pack("BBB", *c) for c in colours)
    trns = bytes([0] + [255] * (len(colours) - 1))               # index 0 is see-through
    raw = b"".join(b"\x00" + bytes(row) for row in img)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", header))
        f.write(chunk(b"PLTE", plte))
        f.write(chunk(b"tRNS", trns))
        f.write(chunk(b"IDAT", zlib.compress(raw, 9)))
        f.write(chunk(b"IEND", b""))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    for name, (text, body, shade) in ICONS.items():
        write_png(os.path.join(here, name + ".png"), cartridge(text), palette(body, shade))
    write_png(os.path.join(here, "dump.png"), dump_arrow(), palette(*DUMP_COLOURS))


if __name__ == "__main__":
    main()
