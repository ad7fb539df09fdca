#!/usr/bin/env python3
"""Draws the telephone icon, data/phone3.xpm: a desk telephone with its
handset resting on top and a round dial on the front."""
import math
import sys

W, H = 48, 48
grid = [[' '] * W for _ in range(H)]  # ' ' is the window's grey


def put(x, y, c):
    if 0 <= x < W and 0 <= y < H:
        grid[y][x] = c


def fill(pred, c):
    for y in range(H):
        for x in range(W):
            if pred(x + 0.5, y + 0.5):
                put(x, y, c)


def outline(inside, c):
    """Marks the pixels of shape `inside` that touch its outside."""
    for y in range(H):
        for x in range(W):
            if inside(x + 0.5, y + 0.5):
                for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1)):
                    if not inside(x + dx + 0.5, y + dy + 0.5):
                        put(x, y, c)
                        break


# Body: a trapezoid, wider at the bottom, with rounded feet.
def body(x, y):
    if not 22 <= y <= 43:
        return False
    t = (y - 22) / 21.0
    half = 13 + 6 * t
    return abs(x - 24) <= half


# Handset: a thick arc bar with an ear piece and a mouth piece at its ends.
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


fill(body, 'b')
fill(cradle, 'b')
fill(handset, 'h')
fill(dial, 'w')
# Finger holes round the dial.
for k in range(10):
    a = math.radians(-60 + k * 30)
    cx, cy = 24 + 5.8 * math.cos(a), 32 + 5.8 * math.sin(a)
    fill(lambda x, y, cx=cx, cy=cy: (x - cx) ** 2 + (y - cy) ** 2 <= 1.3 ** 2, 'g')
fill(dial_hub, 'r')
outline(body, 'k')
outline(cradle, 'k')
outline(handset, 'k')
outline(dial, 'k')
# A highlight along the handset's top.
for x in range(12, 37):
    if grid[7][x] == 'h':
        put(x, 7, 'l')

colors = {
    ' ': '#BEBEBE', 'k': '#000000', 'b': '#2F4F6F', 'h': '#1E3550',
    'l': '#6F8FB0', 'w': '#F2F2F2', 'g': '#808080', 'r': '#B22222',
}
out = ['/* XPM */', 'static char *phone3[] = {',
       '"%d %d %d 1",' % (W, H, len(colors))]
out += ['"%s c %s",' % (k, v) for k, v in colors.items()]
out += ['"%s"%s' % (''.join(row), ',' if i < H - 1 else '') for i, row in enumerate(grid)]
out.append('};')
sys.stdout.write('\n'.join(out) + '\n')
