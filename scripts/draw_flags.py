#!/usr/bin/env python3
"""Draws the launcher's flag sheet (assets/img/flags.png) from this project's
own simplified flag descriptions.

The sheet is 26 x 26 cells; the cell in row R, column C holds the flag of
the country code whose letters are chr(ord('A') + R) and chr(ord('A') + C).
Each flag is a short list of drawing steps over a 3:2 cell (x and y run from
0 to 1); codes without a description leave their cell empty, and the
launcher falls back to the colour emoji font for them.

Usage: draw_flags.py OUT.png
"""
import math
import struct
import sys
import zlib

CELL_W, CELL_H = 30, 20
SAMPLES = 3  # per axis, for smooth edges

C = {
    "black": (20, 20, 20), "white": (250, 250, 250), "red": (206, 32, 41), "darkred": (160, 20, 40),
    "blue": (0, 56, 168), "navy": (0, 36, 110), "lightblue": (100, 170, 225), "skyblue": (117, 170, 219),
    "green": (0, 135, 80), "darkgreen": (0, 100, 60), "yellow": (255, 205, 0), "gold": (255, 200, 40),
    "orange": (255, 130, 0), "saffron": (255, 153, 51), "brown": (140, 90, 40), "carmine": (158, 48, 57),
}


def H(*bands):
    return ("h", bands)


def V(*bands):
    return ("v", bands)


FLAGS = {
    # Horizontal bands: (colour, weight) pairs or plain colours.
    "DE": [H("black", "red", "gold")],
    "NL": [H("red", "white", "blue")],
    "RU": [H("white", "blue", "red")],
    "AT": [H("red", "white", "red")],
    "HU": [H("red", "white", "green")],
    "BG": [H("white", "green", "red")],
    "EE": [H("blue", "black", "white")],
    "LT": [H("yellow", "green", "red")],
    "LU": [H("red", "white", "lightblue")],
    "YE": [H("red", "white", "black")],
    "GA": [H("green", "yellow", "blue")],
    "SL": [H("green", "white", "blue")],
    "AM": [H("red", "blue", "orange")],
    "CO": [H(("yellow", 2), "blue", "red")],
    "UA": [H("blue", "yellow")],
    "PL": [H("white", "red")],
    "ID": [H("red", "white")],
    "MC": [H("red", "white")],
    "ES": [H("red", ("yellow", 2), "red")],
    "LV": [H(("carmine", 2), "white", ("carmine", 2))],
    "TH": [H("red", "white", ("navy", 2), "white", "red")],
    "CR": [H("navy", "white", ("red", 2), "white", "navy")],
    "BW": [H(("skyblue", 9), ("white", 1), ("black", 4), ("white", 1), ("skyblue", 9))],
    "IN": [H("saffron", "white", "green"), ("ring", "navy", 0.5, 0.5, 0.14, 0.03)],
    "AR": [H("skyblue", "white", "skyblue"), ("disc", "gold", 0.5, 0.5, 0.11)],
    "GH": [H("red", "gold", "green"), ("star", "black", 0.5, 0.5, 0.15)],
    "SY": [H("red", "white", "black"), ("star", "green", 0.38, 0.5, 0.1), ("star", "green", 0.62, 0.5, 0.1)],
    # Vertical bands.
    "FR": [V("blue", "white", "red")],
    "IT": [V("green", "white", "red")],
    "IE": [V("green", "white", "orange")],
    "BE": [V("black", "yellow", "red")],
    "RO": [V("blue", "yellow", "red")],
    "NG": [V("green", "white", "green")],
    "ML": [V("green", "yellow", "red")],
    "GN": [V("red", "yellow", "green")],
    "CI": [V("orange", "white", "green")],
    "TD": [V("navy", "yellow", "red")],
    "PE": [V("red", "white", "red")],
    "MX": [V("darkgreen", "white", "red"), ("disc", "brown", 0.5, 0.5, 0.12)],
    "SN": [V("green", "yellow", "red"), ("star", "green", 0.5, 0.5, 0.14)],
    "CM": [V("green", "red", "yellow"), ("star", "yellow", 0.5, 0.5, 0.14)],
    "PT": [V(("darkgreen", 2), ("red", 3)), ("disc", "yellow", 0.4, 0.5, 0.2), ("disc", "red", 0.4, 0.5, 0.12)],
    "CA": [V("red", ("white", 2), "red"), ("star", "red", 0.5, 0.52, 0.26)],
    # Crosses: (colour, centre x, centre y, half width in x, half height in y).
    "SE": [("fill", "blue"), ("cross", "yellow", 0.375, 0.5, 0.07, 0.1)],
    "DK": [("fill", "red"), ("cross", "white", 0.375, 0.5, 0.06, 0.09)],
    "NO": [("fill", "red"), ("cross", "white", 0.375, 0.5, 0.09, 0.14), ("cross", "navy", 0.375, 0.5, 0.045, 0.07)],
    "FI": [("fill", "white"), ("cross", "blue", 0.375, 0.5, 0.08, 0.12)],
    "IS": [("fill", "blue"), ("cross", "white", 0.375, 0.5, 0.09, 0.14), ("cross", "red", 0.375, 0.5, 0.045, 0.07)],
    "CH": [("fill", "red"), ("rect", "white", 0.44, 0.2, 0.56, 0.8), ("rect", "white", 0.3, 0.41, 0.7, 0.59)],
    "GB": [("fill", "navy"), ("saltire", "white", 0.09), ("saltire", "red", 0.03),
           ("cross", "white", 0.5, 0.5, 0.1, 0.17), ("cross", "red", 0.5, 0.5, 0.06, 0.1)],
    "GE": [("fill", "white"), ("cross", "red", 0.5, 0.5, 0.07, 0.1)],
    # Discs on a field.
    "JP": [("fill", "white"), ("disc", "red", 0.5, 0.5, 0.3)],
    "BD": [("fill", "darkgreen"), ("disc", "red", 0.45, 0.5, 0.3)],
    "PW": [("fill", "skyblue"), ("disc", "yellow", 0.45, 0.5, 0.3)],
    "KR": [("fill", "white"), ("disc", "red", 0.5, 0.5, 0.25), ("halfdisc", "blue", 0.5, 0.5, 0.25),
           ("rect", "black", 0.12, 0.15, 0.24, 0.3), ("rect", "black", 0.76, 0.15, 0.88, 0.3),
           ("rect", "black", 0.12, 0.7, 0.24, 0.85), ("rect", "black", 0.76, 0.7, 0.88, 0.85)],
    "BR": [("fill", "green"), ("diamond", "yellow", 0.08), ("disc", "navy", 0.5, 0.5, 0.22)],
    "TR": [("fill", "red"), ("disc", "white", 0.4, 0.5, 0.25), ("disc", "red", 0.45, 0.5, 0.2),
           ("star", "white", 0.6, 0.5, 0.11)],
    # Stars on a field.
    "VN": [("fill", "red"), ("star", "yellow", 0.5, 0.5, 0.3)],
    "CN": [("fill", "red"), ("star", "yellow", 0.17, 0.25, 0.15), ("star", "yellow", 0.33, 0.1, 0.05),
           ("star", "yellow", 0.4, 0.2, 0.05), ("star", "yellow", 0.4, 0.35, 0.05), ("star", "yellow", 0.33, 0.45, 0.05)],
    "SO": [("fill", "skyblue"), ("star", "white", 0.5, 0.5, 0.28)],
    "MA": [("fill", "red"), ("star", "green", 0.5, 0.5, 0.28)],
    "AU": [("fill", "navy"), ("star", "white", 0.25, 0.75, 0.12), ("star", "white", 0.75, 0.2, 0.06),
           ("star", "white", 0.65, 0.45, 0.06), ("star", "white", 0.85, 0.4, 0.06), ("star", "white", 0.75, 0.8, 0.06)],
    "NZ": [("fill", "navy"), ("star", "red", 0.75, 0.2, 0.07), ("star", "red", 0.65, 0.45, 0.07),
           ("star", "red", 0.85, 0.4, 0.07), ("star", "red", 0.75, 0.8, 0.07)],
    # Bands with a hoist shape.
    "US": [("stripes", "red", "white", 13), ("rect", "navy", 0.0, 0.0, 0.4, 7 / 13), ("dots", "white", 0.0, 0.0, 0.4, 7 / 13)],
    "GR": [("stripes", "blue", "white", 9), ("rect", "blue", 0.0, 0.0, 0.37, 5 / 9),
           ("rect", "white", 0.15, 0.0, 0.22, 5 / 9), ("rect", "white", 0.0, 2 / 9, 0.37, 3 / 9)],
    "CU": [("stripes", "navy", "white", 5), ("tri", "red", (0, 0), (0.43, 0.5), (0, 1)), ("star", "white", 0.14, 0.5, 0.12)],
    "CZ": [H("white", "red"), ("tri", "navy", (0, 0), (0.5, 0.5), (0, 1))],
    "PH": [H("navy", "red"), ("tri", "white", (0, 0), (0.45, 0.5), (0, 1)), ("disc", "yellow", 0.14, 0.5, 0.1)],
    "CL": [H("white", "red"), ("rect", "navy", 0.0, 0.0, 1 / 3, 0.5), ("star", "white", 1 / 6, 0.25, 0.12)],
    "AE": [H("green", "white", "black"), ("rect", "red", 0.0, 0.0, 0.25, 1.0)],
    "JM": [("fill", "green"), ("tri", "black", (0, 0), (0.5, 0.5), (0, 1)), ("tri", "black", (1, 0), (0.5, 0.5), (1, 1)),
           ("saltire", "yellow", 0.07)],
    "IL": [("fill", "white"), ("rect", "blue", 0.0, 0.1, 1.0, 0.22), ("rect", "blue", 0.0, 0.78, 1.0, 0.9),
           ("tri", "blue", (0.5, 0.3), (0.62, 0.58), (0.38, 0.58)), ("tri", "blue", (0.5, 0.7), (0.62, 0.42), (0.38, 0.42)),
           ("tri", "white", (0.5, 0.37), (0.57, 0.54), (0.43, 0.54)), ("tri", "white", (0.5, 0.63), (0.57, 0.46), (0.43, 0.46))],
}

ASPECT = CELL_W / CELL_H  # x units per y unit in pixels


def bands(specs):
    out = []
    for s in specs:
        out.append(s if isinstance(s, tuple) else (s, 1))
    total = sum(w for _, w in out)
    return [(C[c], w / total) for c, w in out]


def in_tri(px, py, a, b, c):
    def side(p1, p2):
        return (px - p2[0]) * (p1[1] - p2[1]) - (p1[0] - p2[0]) * (py - p2[1])
    d1, d2, d3 = side(a, b), side(b, c), side(c, a)
    neg = d1 < 0 or d2 < 0 or d3 < 0
    pos = d1 > 0 or d2 > 0 or d3 > 0
    return not (neg and pos)


def star_points(cx, cy, r):
    pts = []
    for i in range(10):
        ang = -math.pi / 2 + i * math.pi / 5
        rr = r if i % 2 == 0 else r * 0.4
        # r is in units of the cell height; x is stretched by the aspect.
        pts.append((cx + rr * math.cos(ang) / ASPECT, cy + rr * math.sin(ang)))
    return pts


def in_polygon(x, y, pts):
    inside = False
    j = len(pts) - 1
    for i in range(len(pts)):
        xi, yi = pts[i]
        xj, yj = pts[j]
        if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
            inside = not inside
        j = i
    return inside


def colour_at(steps, x, y):
    """The colour of point (x, y) of a flag, or None outside every step."""
    col = None
    for step in steps:
        kind = step[0]
        if kind == "h" or kind == "v":
            t = y if kind == "h" else x
            acc = 0.0
            for c, w in bands(step[1]):
                acc += w
                if t < acc or w == 0:
                    col = c
                    break
            else:
                col = bands(step[1])[-1][0]
        elif kind == "fill":
            col = C[step[1]]
        elif kind == "stripes":
            n = step[3]
            i = min(n - 1, int(y * n))
            col = C[step[1]] if i % 2 == 0 else C[step[2]]
        elif kind == "rect":
            _, c, x0, y0, x1, y1 = step
            if x0 <= x < x1 and y0 <= y < y1:
                col = C[c]
        elif kind == "cross":
            _, c, cx, cy, hx, hy = step
            if abs(x - cx) < hx or abs(y - cy) < hy:
                col = C[c]
        elif kind == "saltire":
            _, c, t = step
            # Distance to the two diagonals in height units.
            d1 = abs(y - x) / math.sqrt(2)
            d2 = abs(y - (1 - x)) / math.sqrt(2)
            if min(d1, d2) < t:
                col = C[c]
        elif kind in ("disc", "halfdisc", "ring"):
            _, c, cx, cy, r = step[:5]
            d = math.hypot((x - cx) * ASPECT, y - cy)
            if kind == "disc" and d < r:
                col = C[c]
            elif kind == "halfdisc" and d < r and y >= cy:
                col = C[c]
            elif kind == "ring" and abs(d - r) < step[5]:
                col = C[c]
        elif kind == "diamond":
            _, c, m = step
            if abs(x - 0.5) / (0.5 - m) + abs(y - 0.5) / (0.5 - m * ASPECT) < 1:
                col = C[c]
        elif kind == "tri":
            _, c, a, b, d = step
            if in_tri(x, y, a, b, d):
                col = C[c]
        elif kind == "star":
            _, c, cx, cy, r = step
            if in_polygon(x, y, star_points(cx, cy, r)):
                col = C[c]
        elif kind == "dots":
            _, c, x0, y0, x1, y1 = step
            if x0 <= x < x1 and y0 <= y < y1:
                gx = (x - x0) / (x1 - x0) * 6
                gy = (y - y0) / (y1 - y0) * 5
                fx, fy = gx - int(gx) - 0.5, gy - int(gy) - 0.5
                if fx * fx + fy * fy < 0.06:
                    col = C[c]
        else:
            raise ValueError("unknown step " + kind)
    return col


def draw():
    width, height = CELL_W * 26, CELL_H * 26
    pixels = bytearray(width * height * 4)
    for code, steps in FLAGS.items():
        r, c = ord(code[0]) - 65, ord(code[1]) - 65
        for py in range(CELL_H):
            for px in range(CELL_W):
                acc = [0, 0, 0]
                hits = 0
                for sy in range(SAMPLES):
                    for sx in range(SAMPLES):
                        x = (px + (sx + 0.5) / SAMPLES) / CELL_W
                        y = (py + (sy + 0.5) / SAMPLES) / CELL_H
                        col = colour_at(steps, x, y)
                        if col:
                            hits += 1
                            for k in range(3):
                                acc[k] += col[k]
                if not hits:
                    continue
                o = ((r * CELL_H + py) * width + c * CELL_W + px) * 4
                for k in range(3):
                    pixels[o + k] = round(acc[k] / hits)
                pixels[o + 3] = round(255 * hits / (SAMPLES * SAMPLES))
    return width, height, pixels


def write_png(path, width, height, rgba):
    raw = bytearray()
    stride = width * 4
    for y in range(height):
        raw.append(0)
        raw += rgba[y * stride:(y + 1) * stride]

    def chunk(tag, data):
        body = tag + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(raw), 9))
    png += chunk(b"IEND", b"")
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(png)
    import os
    os.replace(tmp, path)


def main():
    if len(sys.argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    w, h, px = draw()
    write_png(sys.argv[1], w, h, px)
    return 0


if __name__ == "__main__":
    sys.exit(main())
