#!/usr/bin/env python3
"""Draws the Dravix icon: a step attenuator's metal case with an SMA connector on each side,
a step dial with its scale and a "dB" plate.

Writes into src/res/, where the program's resources embed the icon and the package installs
the images from:
  dravix.ico      32 x 32, 256 colours (palettised BMP with AND mask), the program's icon
  dravix.png      32 x 32 true colour with alpha
  dravix-256.png  256 x 256 true colour with alpha, for the desktop's icon theme

The drawing lives in a 32 x 32 unit square, so every size comes from the same shapes; edges of
the case and connectors sit on whole units so that the 32-pixel image stays crisp.

Python 3 standard library only.
"""

import math
import os
import struct
import zlib

# ---- Shapes: point-in-shape tests with a bounding box for culling -------------------------


class Shape:
    def __init__(self, box):
        self.box = box  # x0, y0, x1, y1

    def inside(self, x, y):
        raise NotImplementedError

    def __or__(self, other):
        return Combined(self, other, "or")

    def __and__(self, other):
        return Combined(self, other, "and")

    def __sub__(self, other):
        return Combined(self, other, "sub")


class Combined(Shape):
    def __init__(self, a, b, op):
        if op == "or":
            box = (min(a.box[0], b.box[0]), min(a.box[1], b.box[1]),
                   max(a.box[2], b.box[2]), max(a.box[3], b.box[3]))
        elif op == "and":
            box = (max(a.box[0], b.box[0]), max(a.box[1], b.box[1]),
                   min(a.box[2], b.box[2]), min(a.box[3], b.box[3]))
        else:
            box = a.box
        super().__init__(box)
        self.a, self.b, self.op = a, b, op

    def inside(self, x, y):
        if self.op == "or":
            return self.a.inside(x, y) or self.b.inside(x, y)
        if self.op == "and":
            return self.a.inside(x, y) and self.b.inside(x, y)
        return self.a.inside(x, y) and not self.b.inside(x, y)


class RoundRect(Shape):
    def __init__(self, x0, y0, x1, y1, r=0.0):
        super().__init__((x0, y0, x1, y1))
        self.r = r

    def inside(self, x, y):
        x0, y0, x1, y1 = self.box
        if not (x0 <= x < x1 and y0 <= y < y1):
            return False
        r = self.r
        if r <= 0:
            return True
        cx = min(max(x, x0 + r), x1 - r)
        cy = min(max(y, y0 + r), y1 - r)
        return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


class Circle(Shape):
    def __init__(self, cx, cy, r):
        super().__init__((cx - r, cy - r, cx + r, cy + r))
        self.cx, self.cy, self.r = cx, cy, r

    def inside(self, x, y):
        return (x - self.cx) ** 2 + (y - self.cy) ** 2 <= self.r * self.r


def ring(cx, cy, r_outer, r_inner):
    return Circle(cx, cy, r_outer) - Circle(cx, cy, r_inner)


class Stroke(Shape):
    """A straight stroke of width w from (x0, y0) to (x1, y1); round ends when `round_cap`."""

    def __init__(self, x0, y0, x1, y1, w, round_cap=True):
        h = w / 2
        super().__init__((min(x0, x1) - h, min(y0, y1) - h, max(x0, x1) + h, max(y0, y1) + h))
        self.p = (x0, y0, x1, y1)
        self.h = h
        self.round_cap = round_cap

    def inside(self, x, y):
        x0, y0, x1, y1 = self.p
        dx, dy = x1 - x0, y1 - y0
        length2 = dx * dx + dy * dy
        t = ((x - x0) * dx + (y - y0) * dy) / length2
        if not self.round_cap and (t < 0 or t > 1):
            return False
        t = min(max(t, 0.0), 1.0)
        px, py = x0 + t * dx, y0 + t * dy
        return (x - px) ** 2 + (y - py) ** 2 <= self.h * self.h


# ---- Paints: colour at a point --------------------------------------------------------------


def hex_rgb(text):
    text = text.lstrip("#")
    return tuple(int(text[i:i + 2], 16) / 255.0 for i in (0, 2, 4))


def solid(colour):
    rgb = hex_rgb(colour)
    return lambda x, y: rgb


def mix(a, b, t):
    t = min(max(t, 0.0), 1.0)
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(3))


def vertical(top, bottom, y0, y1):
    a, b = hex_rgb(top), hex_rgb(bottom)
    return lambda x, y: mix(a, b, (y - y0) / (y1 - y0))


def bands(stops, y0, y1):
    """A vertical gradient through several colours, as metal catches light on a cylinder."""
    colours = [hex_rgb(c) for c in stops]
    n = len(colours) - 1

    def paint(x, y):
        t = min(max((y - y0) / (y1 - y0), 0.0), 1.0) * n
        i = min(int(t), n - 1)
        return mix(colours[i], colours[i + 1], t - i)

    return paint


def radial(centre, edge, cx, cy, r, fx=0.0, fy=0.0):
    """A radial gradient whose bright spot sits at (cx + fx, cy + fy)."""
    a, b = hex_rgb(centre), hex_rgb(edge)
    return lambda x, y: mix(a, b, math.hypot(x - cx - fx, y - cy - fy) / (r * 1.4))


# ---- The drawing ----------------------------------------------------------------------------

INK = "#20252c"
GOLD_STOPS = ["#7a5a12", "#f7dc7a", "#d9a92e", "#9c7416", "#6b4e0e"]


def connector(left, crisp):
    """An SMA jack seen from the side: threaded barrel and hex nut against the case."""
    layers = []

    def span(a, b):
        return (a, b) if left else (32 - b, 32 - a)

    bx0, bx1 = span(0, 5)
    layers.append((RoundRect(bx0, 12, bx1, 20), solid(INK)))
    layers.append((RoundRect(bx0, 13, bx1, 19), bands(GOLD_STOPS, 13, 19)))
    # The thread: whole pixel columns when small, fine ridges when large.
    pitch, width = (2.0, 1.0) if crisp else (0.75, 0.3)
    t = 1.5 if crisp else 0.6
    while t < 5:
        tx = t if left else 32 - t
        layers.append((Stroke(tx, 13, tx, 19, width, round_cap=False), solid("#8a6714")))
        t += pitch
    # Hex nut: three visible facets.
    nx0, nx1 = span(4, 8)
    layers.append((RoundRect(nx0, 10, nx1, 22), solid(INK)))
    layers.append((RoundRect(nx0, 11, nx1, 14), vertical("#b88b1c", "#e7c257", 11, 14)))
    layers.append((RoundRect(nx0, 14, nx1, 18), vertical("#fbe59a", "#e2b43c", 14, 18)))
    layers.append((RoundRect(nx0, 18, nx1, 21), vertical("#b48718", "#7d5c10", 18, 21)))
    return layers


# "dB" as whole pixels for the small image: d is 4 wide, B 5 (a capital runs wider).
GLYPH_D = ["...#", "...#", ".###", "#..#", "#..#", ".###"]
GLYPH_B = ["####.", "#...#", "####.", "#...#", "#...#", "####."]


def pixel_text(x0, y0, rows, paint):
    layers = []
    for dy, row in enumerate(rows):
        for dx, cell in enumerate(row):
            if cell == "#":
                layers.append((RoundRect(x0 + dx, y0 + dy, x0 + dx + 1, y0 + dy + 1), paint))
    return layers


def smooth_text(paint):
    """The same "dB" drawn with strokes and bowls, for large images."""
    layers = []
    w = 1.15
    top, bottom = 20.15, 25.85
    # d: bowl against a full-height stem.
    r = 1.75
    layers.append((ring(13.2, bottom - r, r, r - w), paint))
    stem_x = 14.6
    layers.append((Stroke(stem_x, top, stem_x, bottom, w, round_cap=False), paint))
    # B: stem, three bars and two bowls that meet the bars.
    s = 16.1
    mid = 22.85
    layers.append((RoundRect(s, top, s + w, bottom), paint))
    for centre_y, length in ((top + w / 2, 2.3), (mid, 2.5), (bottom - w / 2, 2.5)):
        layers.append((RoundRect(s, centre_y - w / 2, s + length, centre_y + w / 2), paint))
    for y0, y1, length in ((top + w / 2, mid, 2.3), (mid, bottom - w / 2, 2.5)):
        radius = (y1 - y0) / 2
        cx, cy = s + length, (y0 + y1) / 2
        bowl = ring(cx, cy, radius + w / 2, radius - w / 2) & RoundRect(cx, cy - 4, cx + 4, cy + 4)
        layers.append((bowl, paint))
    return layers


def scene(crisp):
    """The layers, back to front. `crisp` puts small details on whole pixels of a 32 x 32 grid."""
    layers = []
    layers += connector(True, crisp)
    layers += connector(False, crisp)

    # Case: dark edge, brushed aluminium face, a highlight along the top.
    layers.append((RoundRect(7, 3, 25, 29, 2.5), solid(INK)))
    face = RoundRect(8, 4, 24, 28, 1.6)
    layers.append((face, vertical("#f3f5f8", "#9da6b1", 4, 28)))
    layers.append((RoundRect(8, 4, 24, 5) & face, solid("#ffffff")))

    # The step dial's scale: seven ticks over 270 degrees around the knob.
    cx, cy = 16.0, 12.0
    ink = solid(INK)
    if crisp:
        for x, y in ((9, 11), (15, 5), (21, 11), (10, 6), (20, 6), (10, 16), (20, 16)):
            layers.append((RoundRect(x, y, x + 2, y + 2), ink))
    else:
        for i in range(7):
            a = math.radians(-135 + i * 45)
            sx, sy = math.sin(a), -math.cos(a)
            r0, r1 = (5.3, 7.0) if i % 2 else (5.7, 7.6)
            layers.append((Stroke(cx + r0 * sx, cy + r0 * sy, cx + r1 * sx, cy + r1 * sy, 1.3),
                           ink))

    # Knob: dark skirt, lighter cap, white pointer.
    layers.append((Circle(cx, cy, 4.0), solid("#0f1216")))
    layers.append((Circle(cx, cy, 3.3), radial("#6f7784", "#23282f", cx, cy, 3.3, -1.0, -1.2)))
    pointer = solid("#ffffff")
    if crisp:
        for x, y in ((16, 11), (17, 10), (18, 9)):
            layers.append((RoundRect(x, y, x + 1, y + 1), pointer))
    else:
        a = math.radians(45)
        layers.append((Stroke(cx + 0.6 * math.sin(a), cy - 0.6 * math.cos(a),
                              cx + 2.8 * math.sin(a), cy - 2.8 * math.cos(a), 1.1), pointer))

    # Plate with "dB".
    plate = vertical("#3a6fdc", "#1b44a0", 19, 27)
    white = solid("#ffffff")
    if crisp:
        layers.append((RoundRect(9, 20, 23, 26) | RoundRect(10, 19, 22, 27), plate))
        layers += pixel_text(11, 20, GLYPH_D, white)
        layers += pixel_text(16, 20, GLYPH_B, white)
    else:
        layers.append((RoundRect(9, 19, 23, 27, 1.2), plate))
        layers += smooth_text(white)
    return layers


def render(size, samples):
    """RGBA floats, straight alpha, row by row from the top."""
    layers = scene(crisp=size <= 32)
    scale = 32.0 / size
    step = 1.0 / samples
    out = []
    for py in range(size):
        for px in range(size):
            acc = [0.0, 0.0, 0.0, 0.0]  # premultiplied
            ux0, uy0 = px * scale, py * scale
            ux1, uy1 = ux0 + scale, uy0 + scale
            live = [(s, p) for s, p in layers
                    if s.box[0] < ux1 and s.box[2] > ux0 and s.box[1] < uy1 and s.box[3] > uy0]
            for sy in range(samples):
                y = (py + (sy + 0.5) * step) * scale
                for sx in range(samples):
                    x = (px + (sx + 0.5) * step) * scale
                    colour = None
                    for shape, paint in live:
                        if shape.inside(x, y):
                            colour = paint(x, y)
                    if colour is not None:
                        acc[0] += colour[0]
                        acc[1] += colour[1]
                        acc[2] += colour[2]
                        acc[3] += 1.0
            n = samples * samples
            alpha = acc[3] / n
            if alpha > 0:
                out.append((acc[0] / acc[3], acc[1] / acc[3], acc[2] / acc[3], alpha))
            else:
                out.append((0.0, 0.0, 0.0, 0.0))
    return out


def to_bytes(pixel):
    return tuple(int(round(min(max(c, 0.0), 1.0) * 255)) for c in pixel)


# ---- PNG ------------------------------------------------------------------------------------


def write_png(path, size, pixels):
    raw = bytearray()
    for y in range(size):
        raw.append(0)  # no filter
        for x in range(size):
            raw.extend(to_bytes(pixels[y * size + x]))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)  # 8-bit RGBA
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", header))
        f.write(chunk(b"IDAT", zlib.compress(bytes(raw), 9)))
        f.write(chunk(b"IEND", b""))


# ---- 256-colour reduction -------------------------------------------------------------------


def median_cut(colours, count):
    """Up to `count` representative colours for a list of (r, g, b) byte triples."""
    boxes = [list(colours)]
    while len(boxes) < count:
        best, best_range, best_axis = None, -1, 0
        for i, box in enumerate(boxes):
            if len(set(box)) < 2:
                continue
            for axis in range(3):
                values = [c[axis] for c in box]
                spread = max(values) - min(values)
                if spread > best_range:
                    best, best_range, best_axis = i, spread, axis
        if best is None:
            break
        box = sorted(boxes.pop(best), key=lambda c: c[best_axis])
        mid = len(box) // 2
        boxes += [box[:mid], box[mid:]]
    return [tuple(round(sum(c[a] for c in box) / len(box)) for a in range(3)) for box in boxes]


def palettise(pixels):
    """Palette (index 0 black, behind the mask), indices and a transparency mask."""
    opaque = []
    for p in pixels:
        if p[3] >= 0.5:
            opaque.append(to_bytes(p)[:3])
    unique = sorted(set(opaque))
    palette = [(0, 0, 0)] + (unique if len(unique) <= 255 else median_cut(opaque, 255))
    lookup = {}
    indices, mask = [], []
    for p in pixels:
        if p[3] < 0.5:
            indices.append(0)
            mask.append(1)
            continue
        rgb = to_bytes(p)[:3]
        if rgb not in lookup:
            lookup[rgb] = min(range(1, len(palette)),
                              key=lambda i: sum((palette[i][a] - rgb[a]) ** 2 for a in range(3)))
        indices.append(lookup[rgb])
        mask.append(0)
    palette += [(0, 0, 0)] * (256 - len(palette))
    return palette, indices, mask


def write_ico(path, size, pixels):
    palette, indices, mask = palettise(pixels)
    xor_stride = (size + 3) // 4 * 4
    and_stride = ((size + 31) // 32) * 4
    xor = bytearray()
    and_mask = bytearray()
    for y in reversed(range(size)):  # bitmaps run bottom-up
        row = indices[y * size:(y + 1) * size]
        xor.extend(row)
        xor.extend(b"\0" * (xor_stride - size))
        bits = bytearray(and_stride)
        for x in range(size):
            if mask[y * size + x]:
                bits[x // 8] |= 0x80 >> (x % 8)
        and_mask.extend(bits)
    colour_table = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in palette)
    # The height counts the colour image and the mask together.
    info = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 8, 0, len(xor) + len(and_mask),
                       0, 0, 256, 0)
    image = info + colour_table + bytes(xor) + bytes(and_mask)
    directory = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 8, len(image), 6 + 16)
    with open(path, "wb") as f:
        f.write(directory + entry + image)


def main():
    here = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "src", "res")
    small = render(32, 8)
    write_ico(os.path.join(here, "dravix.ico"), 32, small)
    write_png(os.path.join(here, "dravix.png"), 32, small)
    write_png(os.path.join(here, "dravix-256.png"), 256, render(256, 3))


if __name__ == "__main__":
    main()
