#!/usr/bin/env python3
"""Draws the launcher's raster artwork: the backdrop tints, the glows, the emblem
and the wordmark. Standard library only; the output is byte-identical on every
run. The PNGs are committed, so the build never runs this; run it again only to
change the artwork:

    python3 crates/zm-ui/assets/tools/make_images.py
"""

import math
import os
import struct
import zlib

ASSETS = os.path.normpath(os.path.join(os.path.dirname(__file__), ".."))

ORANGE = (0xF6, 0x74, 0x16)
ORANGE_BRIGHT = (0xF9, 0x73, 0x16)
GREEN = (0x21, 0xC4, 0x5C)
BACKDROP = (0x0A, 0x0A, 0x0A)

# 4x4 ordered dither, so slow gradients in 8 bits do not band.
BAYER = [[0, 8, 2, 10], [12, 4, 14, 6], [3, 11, 1, 9], [15, 7, 13, 5]]


def dither(x, y):
    return (BAYER[y & 3][x & 3] + 0.5) / 16.0


def q8(value, x, y):
    return max(0, min(255, int(value * 255.0 + dither(x, y))))


def write_png(path, width, height, rows, alpha):
    """rows: one bytes object per row (RGBA or RGB)."""
    raw = bytearray()
    for row in rows:
        raw.append(0)  # no filter: the dithered gradients gain nothing from one
        raw += row
    color_type = 6 if alpha else 2
    header = struct.pack(">IIBBBBB", width, height, 8, color_type, 0, 0, 0)

    def chunk(tag, data):
        body = tag + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
    png += chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as out:
        out.write(png)
    print(f"{os.path.relpath(path, ASSETS)}: {width}x{height}, {len(png)} bytes")


def smooth_bump(t):
    """1 at the centre, 0 at t >= 1, flat at both ends."""
    if t >= 1.0:
        return 0.0
    u = 1.0 - t * t
    return u * u


def glow(path, width, height, colour, peak, rx, ry, profile=smooth_bump):
    """A single-colour glow whose alpha falls off from the centre."""
    cx, cy = width / 2.0, height / 2.0
    rows = []
    for y in range(height):
        row = bytearray()
        dy = (y + 0.5 - cy) / ry
        for x in range(width):
            dx = (x + 0.5 - cx) / rx
            a = peak * profile(math.sqrt(dx * dx + dy * dy))
            row += bytes(colour) + bytes((q8(a, x, y) if a > 0 else 0,))
        rows.append(bytes(row))
    write_png(path, width, height, rows, alpha=True)


def tint(path, width, height, lights):
    """An opaque backdrop: the base colour lit by a few broad, faint lights.
    lights: (x, y, radius, colour, strength)."""
    rows = []
    for y in range(height):
        row = bytearray()
        for x in range(width):
            r, g, b = (c / 255.0 for c in BACKDROP)
            for lx, ly, radius, colour, strength in lights:
                d = math.hypot(x + 0.5 - lx, y + 0.5 - ly) / radius
                k = strength * smooth_bump(d)
                if k > 0:
                    r += (colour[0] / 255.0 - r) * k
                    g += (colour[1] / 255.0 - g) * k
                    b += (colour[2] / 255.0 - b) * k
            # A soft vignette keeps the corners darker than the middle.
            vx = (x + 0.5) / width * 2 - 1
            vy = (y + 0.5) / height * 2 - 1
            v = 1.0 - 0.35 * min(1.0, (vx * vx + vy * vy) / 2.0)
            row += bytes((q8(r * v, x, y), q8(g * v, x, y), q8(b * v, x, y)))
        rows.append(bytes(row))
    write_png(path, width, height, rows, alpha=False)


# --- Shapes as signed distances (negative inside), in pixels ---------------


def seg_dist(px, py, ax, ay, bx, by):
    vx, vy = bx - ax, by - ay
    wx, wy = px - ax, py - ay
    t = (wx * vx + wy * vy) / (vx * vx + vy * vy)
    t = 0.0 if t < 0 else 1.0 if t > 1 else t
    return math.hypot(wx - vx * t, wy - vy * t)


def poly_sdf(px, py, pts):
    d = min(seg_dist(px, py, *pts[i], *pts[(i + 1) % len(pts)]) for i in range(len(pts)))
    inside = False
    j = len(pts) - 1
    for i in range(len(pts)):
        xi, yi = pts[i]
        xj, yj = pts[j]
        if (yi > py) != (yj > py) and px < (xj - xi) * (py - yi) / (yj - yi) + xi:
            inside = not inside
        j = i
    return -d if inside else d


def hexagon(cx, cy, radius):
    """Pointy-top hexagon corners."""
    return [(cx + radius * math.cos(math.radians(a)), cy + radius * math.sin(math.radians(a)))
            for a in (-90, -30, 30, 90, 150, 210)]


def coverage(d):
    return 0.0 if d >= 0.5 else 1.0 if d <= -0.5 else 0.5 - d


def over(dst, colour, alpha):
    """Non-premultiplied source-over of one colour onto an [r, g, b, a] pixel (0..1)."""
    if alpha <= 0:
        return
    da = dst[3]
    oa = alpha + da * (1 - alpha)
    for i in range(3):
        dst[i] = (colour[i] / 255.0 * alpha + dst[i] * da * (1 - alpha)) / oa
    dst[3] = oa


class Emblem:
    """The launcher's emblem: a rounded orange hexagon carrying a bold Z."""

    def __init__(self, cx, cy, height):
        k = height / 700.0
        self.cx, self.cy, self.k = cx, cy, k
        self.round = 40 * k
        self.corners = hexagon(cx, cy, 310 * k)
        self.half = 350 * k
        z = 112 * k
        self.z_width = 30 * k
        self.z = [((cx - z, cy - z * 1.08), (cx + z, cy - z * 1.08)),
                  ((cx + z, cy - z * 1.08), (cx - z, cy + z * 1.08)),
                  ((cx - z, cy + z * 1.08), (cx + z, cy + z * 1.08))]

    def bounds(self):
        h = self.half + 2
        return (self.cx - h, self.cy - h, self.cx + h, self.cy + h)

    def paint(self, px, py, dst):
        d = poly_sdf(px, py, self.corners) - self.round
        a = coverage(d)
        if a <= 0:
            return
        t = min(1.0, max(0.0, (py - (self.cy - self.half)) / (2 * self.half)))
        top, bottom = (0xFB, 0x92, 0x3C), (0xEA, 0x58, 0x0C)
        fill = tuple(top[i] + (bottom[i] - top[i]) * t for i in range(3))
        over(dst, fill, a)
        # A light inner rim along the edge.
        rim = 1.0 - min(1.0, abs(d + 22 * self.k) / (5 * self.k))
        if rim > 0:
            over(dst, (0xFE, 0xD7, 0xAA), 0.45 * rim * a)
        zd = min(seg_dist(px, py, *a_, *b_) for a_, b_ in self.z) - self.z_width
        over(dst, (0xFF, 0xF7, 0xED), coverage(zd) * a)


# Stroke letters on a box of width w and cap height h, centre lines inset by the
# half stroke s. Each is a list of segments plus optional rings and arcs.
def letter_z(w, h, s):
    return [((s, s), (w - s, s)), ((w - s, s), (s, h - s)), ((s, h - s), (w - s, h - s))], []


def letter_e(w, h, s):
    return [((s, s), (s, h - s)), ((s, s), (w - s, s)), ((s, h / 2), (w - s - 8, h / 2)),
            ((s, h - s), (w - s, h - s))], []


def letter_l(w, h, s):
    return [((s, s), (s, h - s)), ((s, h - s), (w - s, h - s))], []


def letter_m(w, h, s):
    return [((s, h - s), (s, s)), ((s, s), (w / 2, h * 0.62)), ((w / 2, h * 0.62), (w - s, s)),
            ((w - s, s), (w - s, h - s))], []


def letter_o(w, h, s):
    return [], [("ring", w / 2, h / 2, min(w, h) / 2 - s)]


def letter_r(w, h, s):
    rb = (h * 0.56 - s) / 2
    bx = w - s - rb
    return [((s, s), (s, h - s)), ((s, s), (bx, s)), ((bx, s + 2 * rb), (s, s + 2 * rb)),
            ((bx - 6, s + 2 * rb), (w - s, h - s))], [("right-arc", bx, s + rb, rb)]


def letter_a(w, h, s):
    def on_leg(t):
        return s + (w / 2 - s) * (1 - t), s + (h - 2 * s) * t
    y = 0.7
    lx, ly = on_leg(y)
    return [((s, h - s), (w / 2, s)), ((w / 2, s), (w - s, h - s)),
            ((lx + 4, ly), (w - lx - 4, ly))], []


WORD = [(letter_z, 80), (letter_e, 70), (letter_l, 64), (letter_m, 98), (letter_o, 112),
        (letter_r, 78), (letter_a, 94)]


class Wordmark:
    def __init__(self, x0, top, cap, stroke, gap):
        self.letters = []
        s = stroke / 2
        x = x0
        for make, width in WORD:
            segs, curves = make(width, cap, s)
            self.letters.append((x, x + width, [((ax + x, ay + top), (bx + x, by + top))
                                                for (ax, ay), (bx, by) in segs],
                                 [(kind, cx + x, cy + top, r) for kind, cx, cy, r in curves]))
            x += width + gap
        self.s = s
        self.top, self.bottom = top, top + cap
        self.right = x - gap

    def paint(self, px, py, dst):
        if py < self.top - 2 or py > self.bottom + 2:
            return
        for left, right, segs, curves in self.letters:
            if px < left - 2 or px > right + 2:
                continue
            d = min((seg_dist(px, py, *a, *b) for a, b in segs), default=1e9)
            for kind, cx, cy, r in curves:
                dist = math.hypot(px - cx, py - cy)
                if kind == "ring" or px >= cx:
                    d = min(d, abs(dist - r))
                else:
                    d = min(d, math.hypot(px - cx, py - (cy - r)), math.hypot(px - cx, py - (cy + r)))
            over(dst, (0xFA, 0xFA, 0xFA), coverage(d - self.s))


def paint_layers(path, width, height, layers):
    rows = []
    for y in range(height):
        row = bytearray()
        py = y + 0.5
        for x in range(width):
            px = x + 0.5
            dst = [0.0, 0.0, 0.0, 0.0]
            for layer in layers:
                layer.paint(px, py, dst)
            if dst[3] <= 0:
                row += b"\0\0\0\0"
            else:
                row += bytes((round(dst[0] * 255), round(dst[1] * 255), round(dst[2] * 255),
                              round(dst[3] * 255)))
        rows.append(bytes(row))
    write_png(path, width, height, rows, alpha=True)


class Clipped:
    """Skips a layer outside its bounds, which keeps the pure-Python loops short."""

    def __init__(self, layer, bounds):
        self.layer, self.bounds = layer, bounds

    def paint(self, px, py, dst):
        x0, y0, x1, y1 = self.bounds
        if x0 <= px <= x1 and y0 <= py <= y1:
            self.layer.paint(px, py, dst)


def main():
    fx = os.path.join(ASSETS, "fx")
    images = os.path.join(ASSETS, "images")

    tint(os.path.join(fx, "tint-main.png"), 1000, 700,
         [(180, -60, 760, ORANGE_BRIGHT, 0.07), (980, 760, 620, (0x3B, 0x1D, 0x0A), 0.25)])
    tint(os.path.join(fx, "tint-splash.png"), 400, 500,
         [(200, 190, 420, ORANGE_BRIGHT, 0.06)])

    glow(os.path.join(fx, "glow-main.png"), 888, 888, ORANGE, 0.22, 370, 370)
    glow(os.path.join(fx, "glow-splash.png"), 528, 528, ORANGE, 0.26, 250, 250)
    glow(os.path.join(fx, "logo-glow-splash.png"), 416, 416, ORANGE_BRIGHT, 0.45, 196, 196)
    glow(os.path.join(fx, "logo-full-glow.png"), 658, 280, ORANGE_BRIGHT, 0.26, 300, 110)
    glow(os.path.join(fx, "logo-full-glow-hover.png"), 658, 280, ORANGE_BRIGHT, 0.4, 318, 126)
    glow(os.path.join(fx, "status-halo.png"), 80, 80, GREEN, 0.54, 40, 40,
         profile=lambda t: max(0.0, 1.0 - t) ** 1.1)

    emblem = Emblem(336.5, 375, 700)
    paint_layers(os.path.join(images, "logo.png"), 673, 750, [Clipped(emblem, emblem.bounds())])

    small = Emblem(121, 120.5, 210)
    word = Wordmark(244, 120.5 - 56, 112, 24, 22)
    paint_layers(os.path.join(images, "logo-full.png"), 1000, 241,
                 [Clipped(small, small.bounds()), word])


if __name__ == "__main__":
    main()
