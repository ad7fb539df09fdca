#!/usr/bin/env python3
"""Draws the telephone icon: a desk telephone with its handset resting on
top and a round dial on the front.

    make-icon.py [FOLDER]

writes, under FOLDER (the repository's data folder by default):
  phone3.xpm                    48 x 48, shown in the main window; its
                                background is None (transparent)
  icons/48x48/dialvane.png      the same picture for the desktop, with
  icons/256x256/dialvane.png    smoothed edges and a transparent background

The picture is drawn in a square of 48 units. The XPM takes one sample at
the centre of each pixel; the PNGs average several samples per pixel.
Standard library only: the PNGs are written with zlib.
"""
import math
import os
import struct
import sys
import zlib

UNITS = 48


# Body: a trapezoid, wider at the bottom.
def body(x, y):
    if not 22 <= y <= 43:
        return False
    t = (y - 22) / 21.0
    half = 13 + 6 * t
    return abs(x - 24) <= half


# Handset: a thick bar with an ear piece and a mouth piece at its ends.
def handset(x, y):
    bar = 6 <= y <= 11 and 9 <= x <= 39
    ear = (x - 9) ** 2 / 36 + (y - 13) ** 2 / 25 <= 1 and y <= 17
    mouth = (x - 39) ** 2 / 36 + (y - 13) ** 2 / 25 <= 1 and y <= 17
    return bar or ear or mouth


# Cradle: the two prongs the handset rests on.
def cradle(x, y):
    return 18 <= y <= 22 and (13 <= x <= 17 or 31 <= x <= 35)


def dial(x, y):
    return (x - 24) ** 2 + (y - 32) ** 2 <= 8.5 ** 2


def dial_hub(x, y):
    return (x - 24) ** 2 + (y - 32) ** 2 <= 3.2 ** 2


# Finger holes round the dial.
HOLES = [(24 + 5.8 * math.cos(math.radians(-60 + k * 30)),
          32 + 5.8 * math.sin(math.radians(-60 + k * 30))) for k in range(10)]


def finger_hole(x, y):
    return any((x - cx) ** 2 + (y - cy) ** 2 <= 1.3 ** 2 for cx, cy in HOLES)


def edge(inside, x, y):
    """Whether (x, y) lies in `inside` less than one unit from its outside."""
    return inside(x, y) and not (inside(x + 1, y) and inside(x - 1, y) and
                                 inside(x, y + 1) and inside(x, y - 1))


def colour_at(x, y):
    """The colour key of the point (x, y), in units; ' ' is the background."""
    if not (2 <= x <= 46 and 4 <= y <= 45):  # every shape lies inside
        return ' '
    for shape in (body, cradle, handset, dial):
        if edge(shape, x, y):
            return 'k'
    if dial_hub(x, y):
        return 'r'
    if finger_hole(x, y):
        return 'g'
    if dial(x, y):
        return 'w'
    if handset(x, y):
        # A highlight along the handset's top.
        return 'l' if 7 <= y < 8 and 12 <= x < 37 else 'h'
    if body(x, y) or cradle(x, y):
        return 'b'
    return ' '


COLOURS = {
    ' ': None, 'k': '#000000', 'b': '#2F4F6F', 'h': '#1E3550',
    'l': '#6F8FB0', 'w': '#F2F2F2', 'g': '#808080', 'r': '#B22222',
}


def xpm():
    rows = [''.join(colour_at(x + 0.5, y + 0.5) for x in range(UNITS))
            for y in range(UNITS)]
    out = ['/* XPM */', 'static char *phone3[] = {',
           '"%d %d %d 1",' % (UNITS, UNITS, len(COLOURS))]
    out += ['"%s c %s",' % (k, v or 'None') for k, v in COLOURS.items()]
    out += ['"%s"%s' % (row, ',' if i < UNITS - 1 else '')
            for i, row in enumerate(rows)]
    out.append('};')
    return '\n'.join(out) + '\n'


def rgba(key):
    value = COLOURS[key]
    if value is None:
        return (0, 0, 0, 0)
    return (int(value[1:3], 16), int(value[3:5], 16), int(value[5:7], 16), 255)


def png(size, samples):
    """A size x size RGBA PNG, samples x samples points averaged per pixel."""
    scale = UNITS / size
    offsets = [(i + 0.5) / samples for i in range(samples)]
    n = samples * samples
    raw = bytearray()
    for py in range(size):
        raw.append(0)  # filter type: none
        for px in range(size):
            r = g = b = a = 0
            for oy in offsets:
                for ox in offsets:
                    cr, cg, cb, ca = rgba(colour_at((px + ox) * scale, (py + oy) * scale))
                    r += cr * ca
                    g += cg * ca
                    b += cb * ca
                    a += ca
            if a:
                raw += bytes((round(r / a), round(g / a), round(b / a), round(a / n)))
            else:
                raw += b'\0\0\0\0'

    def chunk(kind, data):
        return (struct.pack('>I', len(data)) + kind + data +
                struct.pack('>I', zlib.crc32(kind + data) & 0xffffffff))

    header = struct.pack('>IIBBBBB', size, size, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', header) +
            chunk(b'IDAT', zlib.compress(bytes(raw), 9)) + chunk(b'IEND', b''))


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, 'wb') as f:
        f.write(data)


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), '..', 'data')
    write(os.path.join(folder, 'phone3.xpm'), xpm().encode())
    for size, samples in ((48, 4), (256, 3)):
        write(os.path.join(folder, 'icons', '%dx%d' % (size, size), 'dialvane.png'),
              png(size, samples))


if __name__ == '__main__':
    main()
