#!/usr/bin/env python3
"""Builds the demo's graphics and sound data as ca65 include files.

    make_assets.py GFX.inc BRR.inc

Everything here is drawn or computed by this script: an 8x8 font (ASCII 32 to
95, stored as 2 bits per pixel with the second plane empty), a 16x16 sprite
(4 bits per pixel, laid out for the OBJ name table), the HDMA table of the
backdrop gradient, and a looped BRR sample of one wave cycle for the sound
program. Standard library only.
"""

import math
import os
import sys

# Each glyph is 8 rows of 8 columns; "#" is ink, anything else background.
# Glyphs for codes 32 to 95 in order.
FONT = [
    # space
    "........", "........", "........", "........", "........", "........", "........", "........",
    # !
    "...##...", "...##...", "...##...", "...##...", "...##...", "........", "...##...", "........",
    # "
    ".##..##.", ".##..##.", "..#...#.", "........", "........", "........", "........", "........",
    # #
    ".##..##.", "########", ".##..##.", ".##..##.", ".##..##.", "########", ".##..##.", "........",
    # $
    "...##...", ".######.", "##.##...", ".#####..", "...##.##", ".######.", "...##...", "........",
    # %
    "##...##.", "##..##..", "...##...", "..##....", ".##..##.", "##...##.", "........", "........",
    # &
    "..###...", ".##.##..", "..###...", ".###.##.", "##.###..", "##..##..", ".###.##.", "........",
    # '
    "...##...", "...##...", "..##....", "........", "........", "........", "........", "........",
    # (
    "....##..", "...##...", "..##....", "..##....", "..##....", "...##...", "....##..", "........",
    # )
    "..##....", "...##...", "....##..", "....##..", "....##..", "...##...", "..##....", "........",
    # *
    "........", ".##..##.", "..####..", "########", "..####..", ".##..##.", "........", "........",
    # +
    "........", "...##...", "...##...", ".######.", "...##...", "...##...", "........", "........",
    # ,
    "........", "........", "........", "........", "........", "...##...", "...##...", "..##....",
    # -
    "........", "........", "........", ".######.", "........", "........", "........", "........",
    # .
    "........", "........", "........", "........", "........", "...##...", "...##...", "........",
    # /
    ".....##.", "....##..", "...##...", "..##....", ".##.....", "##......", "........", "........",
    # 0
    ".#####..", "##...##.", "##..###.", "##.####.", "####.##.", "###..##.", ".#####..", "........",
    # 1
    "...##...", "..###...", "...##...", "...##...", "...##...", "...##...", ".######.", "........",
    # 2
    ".#####..", "##...##.", ".....##.", "...###..", ".###....", "##......", "#######.", "........",
    # 3
    ".#####..", "##...##.", ".....##.", "..####..", ".....##.", "##...##.", ".#####..", "........",
    # 4
    "....###.", "...####.", "..##.##.", ".##..##.", "#######.", ".....##.", ".....##.", "........",
    # 5
    "#######.", "##......", "######..", ".....##.", ".....##.", "##...##.", ".#####..", "........",
    # 6
    "..####..", ".##.....", "##......", "######..", "##...##.", "##...##.", ".#####..", "........",
    # 7
    "#######.", ".....##.", "....##..", "...##...", "..##....", "..##....", "..##....", "........",
    # 8
    ".#####..", "##...##.", "##...##.", ".#####..", "##...##.", "##...##.", ".#####..", "........",
    # 9
    ".#####..", "##...##.", "##...##.", ".######.", ".....##.", "....##..", ".####...", "........",
    # :
    "........", "...##...", "...##...", "........", "...##...", "...##...", "........", "........",
    # ;
    "........", "...##...", "...##...", "........", "...##...", "...##...", "..##....", "........",
    # <
    "....##..", "...##...", "..##....", ".##.....", "..##....", "...##...", "....##..", "........",
    # =
    "........", "........", ".######.", "........", ".######.", "........", "........", "........",
    # >
    ".##.....", "..##....", "...##...", "....##..", "...##...", "..##....", ".##.....", "........",
    # ?
    ".#####..", "##...##.", ".....##.", "...###..", "...##...", "........", "...##...", "........",
    # @
    ".#####..", "##...##.", "##.####.", "##.####.", "##.###..", "##......", ".#####..", "........",
    # A
    "..###...", ".##.##..", "##...##.", "##...##.", "#######.", "##...##.", "##...##.", "........",
    # B
    "######..", "##...##.", "##...##.", "######..", "##...##.", "##...##.", "######..", "........",
    # C
    ".#####..", "##...##.", "##......", "##......", "##......", "##...##.", ".#####..", "........",
    # D
    "#####...", "##..##..", "##...##.", "##...##.", "##...##.", "##..##..", "#####...", "........",
    # E
    "#######.", "##......", "##......", "######..", "##......", "##......", "#######.", "........",
    # F
    "#######.", "##......", "##......", "######..", "##......", "##......", "##......", "........",
    # G
    ".#####..", "##...##.", "##......", "##.####.", "##...##.", "##...##.", ".######.", "........",
    # H
    "##...##.", "##...##.", "##...##.", "#######.", "##...##.", "##...##.", "##...##.", "........",
    # I
    ".######.", "...##...", "...##...", "...##...", "...##...", "...##...", ".######.", "........",
    # J
    "....###.", ".....##.", ".....##.", ".....##.", "##...##.", "##...##.", ".#####..", "........",
    # K
    "##...##.", "##..##..", "##.##...", "####....", "##.##...", "##..##..", "##...##.", "........",
    # L
    "##......", "##......", "##......", "##......", "##......", "##......", "#######.", "........",
    # M
    "##...##.", "###.###.", "#######.", "##.#.##.", "##...##.", "##...##.", "##...##.", "........",
    # N
    "##...##.", "###..##.", "####.##.", "##.####.", "##..###.", "##...##.", "##...##.", "........",
    # O
    ".#####..", "##...##.", "##...##.", "##...##.", "##...##.", "##...##.", ".#####..", "........",
    # P
    "######..", "##...##.", "##...##.", "######..", "##......", "##......", "##......", "........",
    # Q
    ".#####..", "##...##.", "##...##.", "##...##.", "##.#.##.", "##..##..", ".###.##.", "........",
    # R
    "######..", "##...##.", "##...##.", "######..", "##.##...", "##..##..", "##...##.", "........",
    # S
    ".#####..", "##...##.", "##......", ".#####..", ".....##.", "##...##.", ".#####..", "........",
    # T
    ".######.", "...##...", "...##...", "...##...", "...##...", "...##...", "...##...", "........",
    # U
    "##...##.", "##...##.", "##...##.", "##...##.", "##...##.", "##...##.", ".#####..", "........",
    # V
    "##...##.", "##...##.", "##...##.", "##...##.", ".##.##..", "..###...", "...#....", "........",
    # W
    "##...##.", "##...##.", "##...##.", "##.#.##.", "#######.", "###.###.", "##...##.", "........",
    # X
    "##...##.", "##...##.", ".##.##..", "..###...", ".##.##..", "##...##.", "##...##.", "........",
    # Y
    ".##..##.", ".##..##.", ".##..##.", "..####..", "...##...", "...##...", "...##...", "........",
    # Z
    "#######.", ".....##.", "....##..", "...##...", "..##....", ".##.....", "#######.", "........",
    # [
    "..####..", "..##....", "..##....", "..##....", "..##....", "..##....", "..####..", "........",
    # backslash
    "##......", ".##.....", "..##....", "...##...", "....##..", ".....##.", "........", "........",
    # ]
    "..####..", "....##..", "....##..", "....##..", "....##..", "....##..", "..####..", "........",
    # ^
    "...#....", "..###...", ".##.##..", "##...##.", "........", "........", "........", "........",
    # _
    "........", "........", "........", "........", "........", "........", "........", "########",
]

# The player's sprite, 16x16, colour indices 0-15 as hexadecimal digits
# (0 transparent): a small round craft with a cockpit and two lights.
SPRITE = [
    "0000001111000000",
    "0000112222110000",
    "0001222222221000",
    "0012223333222100",
    "0122233443322210",
    "0122334444332210",
    "1222334444332221",
    "1222233333322221",
    "1222222222222221",
    "1555555555555551",
    "0156656666566510",
    "0155555555555510",
    "0011111111111100",
    "0000170000710000",
    "0001770000771000",
    "0000110000110000",
]

BRR_CYCLE = 64         # samples in the looped wave cycle (four BRR blocks)
BRR_AMPLITUDE = 7000   # peak of the decoded wave; block 0 (filter 0) then fits shift 11


def font_tiles():
    if len(FONT) != 64 * 8:
        raise SystemExit("font table has %d rows, expected %d" % (len(FONT), 64 * 8))
    out = []
    for g in range(64):
        rows = FONT[g * 8:(g + 1) * 8]
        tile = []
        for row in rows:
            if len(row) != 8:
                raise SystemExit("glyph %d has a row of %d columns" % (g + 32, len(row)))
            bits = 0
            for c in row:
                bits = (bits << 1) | (1 if c == "#" else 0)
            tile += [bits, 0]  # plane 0 ink, plane 1 empty: colour 1 of the palette
        out.append(tile)
    return out


def tile_4bpp(pixels8x8):
    """One 8x8 tile of 4-bit indices: planes 0/1 interleaved per row, then 2/3."""
    low, high = [], []
    for row in pixels8x8:
        p = [0, 0, 0, 0]
        for x, v in enumerate(row):
            for plane in range(4):
                if v & (1 << plane):
                    p[plane] |= 0x80 >> x
        low += [p[0], p[1]]
        high += [p[2], p[3]]
    return low + high


def sprite_tiles():
    grid = [[int(c, 16) for c in row] for row in SPRITE]
    tiles = []
    for ty in range(2):
        for tx in range(2):
            block = [grid[ty * 8 + y][tx * 8:tx * 8 + 8] for y in range(8)]
            tiles.append(tile_4bpp(block))
    return tiles  # top-left, top-right, bottom-left, bottom-right


def _brr_predict(filt, p1, p2):
    if filt == 1:
        return p1 + ((-p1) >> 4)
    if filt == 2:
        return 2 * p1 + ((-3 * p1) >> 5) - p2 + (p2 >> 4)
    if filt == 3:
        return 2 * p1 + ((-13 * p1) >> 6) - p2 + ((3 * p2) >> 4)
    return 0


def _brr_sample(n, shift, filt, p1, p2):
    """One decoded sample as the S-DSP computes it (15-bit wrap included)."""
    s = (n << shift) >> 1 if shift <= 12 else (-2048 if n < 0 else 0)
    s += _brr_predict(filt, p1, p2)
    s = max(-32768, min(32767, s))
    s = ((s * 2) & 0xFFFF)
    s = s - 0x10000 if s >= 0x8000 else s
    return s >> 1


def brr_encode(samples, loop=True):
    """BRR blocks of 16 samples. The first block uses filter 0, so that the
    loop (back to the start) needs no earlier samples; the others try every
    filter and shift and keep the one that follows the wave most closely,
    choosing each nibble against the decoder's own output. The last block
    carries the end (and loop) bits."""
    if len(samples) % 16:
        raise ValueError("BRR needs whole blocks of 16 samples")
    out = []
    p1 = p2 = 0
    nblocks = len(samples) // 16
    for b in range(nblocks):
        block = [int(round(v)) for v in samples[b * 16:(b + 1) * 16]]
        best = None
        for filt in ((0,) if b == 0 else (0, 1, 2, 3)):
            for shift in range(0, 13):
                q1, q2, err, nibbles = p1, p2, 0, []
                for target in block:
                    choice = min(range(-8, 8), key=lambda n: abs(_brr_sample(n, shift, filt, q1, q2) - target))
                    value = _brr_sample(choice, shift, filt, q1, q2)
                    err += (value - target) ** 2
                    nibbles.append(choice)
                    q2, q1 = q1, value
                if best is None or err < best[0]:
                    best = (err, filt, shift, nibbles, q1, q2)
        _, filt, shift, nibbles, p1, p2 = best
        header = (shift << 4) | (filt << 2)
        if b == nblocks - 1:
            header |= 0x01 | (0x02 if loop else 0)
        out.append(header)
        for i in range(0, 16, 2):
            out.append(((nibbles[i] & 0x0F) << 4) | (nibbles[i + 1] & 0x0F))
    return out


def brr_decode(data):
    """The decoder, for the check below."""
    out = []
    p1 = p2 = 0
    for i in range(0, len(data), 9):
        shift = data[i] >> 4
        filt = (data[i] >> 2) & 3
        for byte in data[i + 1:i + 9]:
            for n in (byte >> 4, byte & 0x0F):
                n = n - 16 if n >= 8 else n
                v = _brr_sample(n, shift, filt, p1, p2)
                out.append(v)
                p2, p1 = p1, v
    return out


def wave_samples():
    samples = []
    for i in range(BRR_CYCLE):
        t = 2 * math.pi * i / BRR_CYCLE
        v = math.sin(t) + 0.35 * math.sin(2 * t) + 0.15 * math.sin(3 * t)
        samples.append(v)
    peak = max(abs(v) for v in samples)
    return [v / peak * BRR_AMPLITUDE for v in samples]


def gradient_table():
    """HDMA table for the backdrop: 4 lines an entry, each entry the mode-3
    bytes (colour index 0 twice, then the BGR555 colour). The 56-entry cycle
    (224 lines) is written twice so that any of its phases can start the
    table; blue at the top turning to plum and back."""
    out = []
    for i in range(112):
        t = i % 56
        u = t if t < 28 else 55 - t
        r = u * 20 // 27
        g = 2 + u * 6 // 27
        b = 22 - u * 14 // 27
        colour = r | (g << 5) | (b << 10)
        out += [4, 0, 0, colour & 0xFF, colour >> 8]
    return out + [0]


def byte_lines(data, indent="    "):
    lines = []
    for i in range(0, len(data), 16):
        lines.append(indent + ".byte " + ", ".join("$%02X" % b for b in data[i:i + 16]))
    return lines


def main(argv):
    if len(argv) != 3:
        raise SystemExit("usage: make_assets.py GFX.inc BRR.inc")
    wave = wave_samples()
    brr = brr_encode(wave)
    decoded = brr_decode(brr)
    worst = max(abs(a - b) for a, b in zip(wave, decoded))
    if worst > BRR_AMPLITUDE / 8:
        raise SystemExit("BRR encoding is off by %d" % worst)

    lines = ["; Generated by demo/make_assets.py: font, sprite and BRR sample.", ""]
    lines.append("; 64 glyphs, ASCII 32-95, 2 bits per pixel (16 bytes each)")
    lines.append("font_tiles:")
    for g, tile in enumerate(font_tiles()):
        lines.append("    ; %r" % chr(g + 32))
        lines += byte_lines(tile)
    lines.append("font_tiles_end:")
    lines.append("")
    lines.append("; Sprite, 16x16 at 4 bits per pixel: top row of two tiles, then the bottom row")
    tiles = sprite_tiles()
    lines.append("sprite_tiles_top:")
    for t in tiles[:2]:
        lines += byte_lines(t)
    lines.append("sprite_tiles_top_end:")
    lines.append("sprite_tiles_bottom:")
    for t in tiles[2:]:
        lines += byte_lines(t)
    lines.append("sprite_tiles_bottom_end:")
    lines.append("")
    lines.append("; Backdrop gradient for HDMA channel 1 (5 bytes an entry, 112 entries, end mark)")
    lines.append("gradient_table:")
    lines += byte_lines(gradient_table())
    lines.append("")
    write_lines(argv[1], lines)

    lines = ["; Generated by demo/make_assets.py: the BRR sample of the sound program.",
             "; One looped wave cycle of %d samples, %d BRR blocks." % (BRR_CYCLE, len(brr) // 9),
             "BRR_CYCLE_SAMPLES = %d" % BRR_CYCLE,
             "brr_sample:"]
    lines += byte_lines(brr)
    lines.append("brr_sample_end:")
    write_lines(argv[2], lines)


def write_lines(path, lines):
    with open(path + ".tmp", "w", newline="\n") as f:
        f.write("\n".join(lines) + "\n")
    os.replace(path + ".tmp", path)


if __name__ == "__main__":
    main(sys.argv)
