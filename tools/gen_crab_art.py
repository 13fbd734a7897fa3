#!/usr/bin/env python3
# Remake port/rpcrab_art.inc with: python3 tools/gen_crab_art.py port/rpcrab_art.inc
"""Draws the extended edition's crab and writes its descriptor image and older-look art.

The crab is our own drawing: a 16 x 16 body with eye stalks, two claws and three legs a side,
in twelve frames. Frames 0..5 are the walk phases going one way along the crab's axis, 6..11
the other way (the legs' phase runs backwards); a crab walking along Y is the same drawing
mirrored by its attribute word.

The image (console 0x002E4000, at most 0x2000 bytes):
  +0x00  long 0x002E4040 (the descriptor the object placement reads)
  +0x04  the animation table: the increasing walk at positions 0..10 (a jump back to 0 at 12),
         the decreasing walk at 40..50 (a jump back to 40 at 52); a turn maps position p to
         50 - p, so the two halves mirror each other
  +0x40  the descriptor's 16 fixed bytes (keep-alive ranges, projection, view box)
  +0x50  twelve frame offsets from +0x50
  +0x80  the frames: art offset from the record, art words, the record (one 2 x 2 piece), the
         art in 8-bit dots row by row
The older look's art of a frame is the same drawing as four 4-bit tiles, column by column.
"""
import sys

BASE = 0x002E4000
DESC = 0x002E4040
FRAMES = 12
W = H = 16

# Colour indices of the enemy palette: outline, shell, shell light, eye white, pupil, claw.
O, S, L, E, P, C = 1, 2, 3, 4, 5, 6


def draw(phase, backwards):
    px = [[0] * W for _ in range(H)]

    def put(x, y, c):
        if 0 <= x < W and 0 <= y < H:
            px[y][x] = c

    # Shell: an ellipse centred at (7.5, 9.5), 6 wide radius, 3.5 tall.
    for y in range(H):
        for x in range(W):
            dx, dy = (x - 7.5) / 6.0, (y - 9.5) / 3.6
            r = dx * dx + dy * dy
            if r <= 1.0:
                px[y][x] = O if r > 0.62 else (L if y < 9 and 4 <= x <= 11 else S)
    # Eye stalks and eyes.
    for x in (5, 10):
        put(x, 5, O)
        put(x, 4, O)
        put(x, 3, E)
        put(x, 2, O)
    put(5, 3, P)
    put(10, 3, P)
    # Claws, opening and closing with the walk.
    open_ = phase % 3 == 0
    for side, x0 in ((-1, 1), (1, 14)):
        put(x0, 7, C)
        put(x0, 6, C)
        put(x0 - side, 5, C)
        put(x0 + (0 if open_ else -side), 4, C)
        put(x0 - side, 8, O)
    # Three legs a side; each lifts in turn (phase 0..5, run backwards for the other way).
    ph = (6 - phase) % 6 if backwards else phase
    for i in range(3):
        lift = 1 if (ph + 2 * i) % 6 < 3 else 0
        for side in (-1, 1):
            x = 7 + side * (3 + 2 * i) if side > 0 else 8 + side * (3 + 2 * i)
            put(x, 13 - lift, O)
            put(x + side, 14 - lift, O)
            if not lift:
                put(x + side, 15, O)
    return px


def korvix_art(px):
    return bytes(px[y][x] for y in range(H) for x in range(W))


def pel_art(px):
    out = bytearray()
    for tx in range(W // 8):
        for ty in range(H // 8):
            for y in range(8):
                row = px[8 * ty + y]
                for x in range(0, 8, 2):
                    out.append((row[8 * tx + x] << 4) | row[8 * tx + x + 1])
    return bytes(out)


def w16(b, at, v):
    b[at:at + 2] = (v & 0xFFFF).to_bytes(2, 'big')


def w32(b, at, v):
    b[at:at + 4] = (v & 0xFFFFFFFF).to_bytes(4, 'big')


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else 'port/rpcrab_art.inc'
    img = bytearray(0x80)
    w32(img, 0, DESC)
    anim = [0] * 28
    inc = [11, 6, 7, 8, 9, 10]  # positions 0..10
    dec = [0, 1, 2, 3, 4, 5]    # positions 40..50
    for i, f in enumerate(inc):
        anim[i] = 4 * f
    anim[6], anim[7] = 0x8000, 12
    for i, f in enumerate(dec):
        anim[20 + i] = 4 * f
    anim[26], anim[27] = 0x8000, 12
    for i, v in enumerate(anim):
        w16(img, 4 + 2 * i, v)
    # keep X, keep Y, projection X, Y, view box X, width, Y, height: the crab's 16 x 16 dots
    # stand on its point, so the box lets it show from 8 dots off either side of the view.
    fixed = [0x0200, 0x0200, 0, 0, 0xFFF8, 336, 0, 240]
    for i, v in enumerate(fixed):
        w16(img, 0x40 + 2 * i, v)
    pel = []
    art_at = []
    for f in range(FRAMES):
        px = draw(f % 6, f >= 6)
        art = korvix_art(px)
        block = len(img)
        rec = block + 4
        pieces = 1
        art_off = rec + 2 + 6 * pieces
        w32(img, 0x50 + 4 * f, rec - 0x50)
        img += bytes(4 + 2 + 6 * pieces)
        w16(img, block, art_off - rec)
        w16(img, block + 2, len(art) // 2)
        w16(img, rec, pieces - 1)
        # One 2 x 2 piece: 8 dots left of the point (either way), its bottom on the point.
        img[rec + 2] = (-8) & 0xFF
        img[rec + 3] = (-8) & 0xFF
        w16(img, rec + 4, -16)
        img[rec + 6] = (1 << 2) | 1
        img[rec + 7] = 0
        art_at.append(len(img))
        img += art
        pel.append(pel_art(px))
    assert len(img) <= 0x2000 and BASE + len(img) <= 0x002F0000
    with open(out, 'w') as fp:
        fp.write('// Generated by tools/gen_crab_art.py (the crab is our own drawing); remake with\n')
        fp.write('// python3 tools/gen_crab_art.py port/rpcrab_art.inc\n')
        fp.write('// Laid out by the generator:\n// clang-format off\n')
        fp.write('inline constexpr u32 RPCRAB_IMAGE_AT = 0x%08X;\n' % BASE)
        fp.write('inline constexpr u32 RPCRAB_FRAMES = %d;\n' % FRAMES)
        fp.write('inline constexpr u32 RPCRAB_IMAGE_SIZE = %d;\n' % len(img))
        fp.write('inline constexpr u32 RPCRAB_ART_BYTES = %d; // a frame\'s art in the image\n'
                 % (W * H))
        fp.write('inline constexpr u32 RPCRAB_ART_AT[%d] = {%s};\n'
                 % (FRAMES, ', '.join('0x%04X' % a for a in art_at)))
        fp.write('inline constexpr u8 RPCRAB_IMAGE[RPCRAB_IMAGE_SIZE] = {\n')
        for i in range(0, len(img), 16):
            fp.write('    ' + ', '.join('0x%02X' % b for b in img[i:i + 16]) + ',\n')
        fp.write('};\n')
        fp.write('inline constexpr u8 RPCRAB_PEL_ART[%d][%d] = {\n' % (FRAMES, W * H // 2))
        for p in pel:
            fp.write('    {\n')
            for i in range(0, len(p), 16):
                fp.write('        ' + ', '.join('0x%02X' % b for b in p[i:i + 16]) + ',\n')
            fp.write('    },\n')
        fp.write('};\n')


if __name__ == '__main__':
    main()
