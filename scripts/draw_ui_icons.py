#!/usr/bin/env python3
"""Draws the small white icons of the screens (menu column, bottom bar, check and radio boxes)
into resources/icons/ as PNG files. Plain Python: shapes are sampled 4 x 4 per pixel.

    python3 scripts/draw_ui_icons.py
"""

import math
import os
import struct
import zlib

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "resources", "icons")
WHITE = (255, 255, 255)


def write_png(path, width, height, rgba):
    raw = b"".join(b"\x00" + bytes(rgba[y * width * 4:(y + 1) * width * 4]) for y in range(height))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw, 9))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


# Shapes: functions (x, y) -> bool in pixel coordinates of the icon.
def circle(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def ring(cx, cy, r_in, r_out):
    return lambda x, y: r_in * r_in <= (x - cx) ** 2 + (y - cy) ** 2 <= r_out * r_out


def rect(x0, y0, x1, y1):
    return lambda x, y: x0 <= x <= x1 and y0 <= y <= y1


def frame(x0, y0, x1, y1, w):
    outer, inner = rect(x0, y0, x1, y1), rect(x0 + w, y0 + w, x1 - w, y1 - w)
    return lambda x, y: outer(x, y) and not inner(x, y)


def polygon(points):
    def inside(x, y):
        hit = False
        n = len(points)
        for i in range(n):
            (x0, y0), (x1, y1) = points[i], points[(i + 1) % n]
            if (y0 > y) != (y1 > y) and x < x0 + (y - y0) * (x1 - x0) / (y1 - y0):
                hit = not hit
        return hit
    return inside


def segment(x0, y0, x1, y1, w):
    dx, dy = x1 - x0, y1 - y0
    length2 = dx * dx + dy * dy

    def near(x, y):
        t = max(0.0, min(1.0, ((x - x0) * dx + (y - y0) * dy) / length2))
        px, py = x0 + t * dx, y0 + t * dy
        return (x - px) ** 2 + (y - py) ** 2 <= (w / 2) ** 2
    return near


def polyline(points, w):
    parts = [segment(*points[i], *points[i + 1], w) for i in range(len(points) - 1)]
    return lambda x, y: any(p(x, y) for p in parts)


def arc(cx, cy, r, w, start_deg, end_deg):
    def on(x, y):
        d = math.hypot(x - cx, y - cy)
        if abs(d - r) > w / 2:
            return False
        a = math.degrees(math.atan2(cy - y, x - cx)) % 360
        return start_deg <= a <= end_deg
    return on


def union(*shapes):
    return lambda x, y: any(s(x, y) for s in shapes)


def minus(shape, hole):
    return lambda x, y: shape(x, y) and not hole(x, y)


def render(name, size, shape, colour=WHITE):
    n = 4
    rgba = bytearray(size * size * 4)
    for y in range(size):
        for x in range(size):
            hits = sum(shape(x + (i + 0.5) / n, y + (j + 0.5) / n) for i in range(n) for j in range(n))
            k = (y * size + x) * 4
            rgba[k:k + 3] = bytes(colour)
            rgba[k + 3] = round(255 * hits / (n * n))
    path = os.path.join(OUT, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    write_png(path, size, size, rgba)


def gear(c, r_out, r_in, teeth, hole):
    def inside(x, y):
        d = math.hypot(x - c, y - c)
        a = math.atan2(y - c, x - c)
        tooth = math.cos(a * teeth) > 0.2
        return hole <= d <= (r_out if tooth else r_in)
    return inside


def camera_body(size, mark):
    s = size / 40.0
    body = frame(4 * s, 12 * s, 36 * s, 32 * s, 2.5 * s)
    top = rect(14 * s, 8 * s, 24 * s, 12 * s)
    lens = ring(20 * s, 22 * s, 4 * s, 6.5 * s)
    return union(body, top, lens, mark)


def main():
    render("StartStop.png", 30, polygon([(8, 5), (25, 15), (8, 25)]))
    render("Stop.png", 30, rect(7, 7, 23, 23))
    render("Retrain.png", 30, union(arc(15, 15, 9, 3, 40, 330),
                                    polygon([(20, 2), (27, 11), (18, 12)])))
    render("Arrow2LeftBold.png", 24, union(polyline([(11, 5), (4, 12), (11, 19)], 3),
                                           polyline([(19, 5), (12, 12), (19, 19)], 3)))
    render("SetSystem.png", 40, gear(20, 15, 11.5, 8, 5))
    render("SetROI.png", 40, union(frame(7, 9, 33, 31, 2), rect(4, 6, 10, 12), rect(30, 28, 36, 34)))
    render("Statistics.png", 40, union(rect(6, 22, 12, 34), rect(17, 12, 23, 34), rect(28, 6, 34, 34),
                                       rect(3, 34, 37, 36)))
    render("TemperatureChart.png", 40, union(polyline([(3, 28), (11, 16), (18, 24), (26, 8), (37, 20)], 3),
                                             rect(3, 34, 37, 36)))
    render("CavityManual.png", 40, camera_body(40, frame(15, 17, 25, 27, 1.0)))
    render("ProductManual.png", 40, camera_body(40, circle(20, 22, 2.5)))
    render("img/Resources/RadioBox1.png", 32, ring(16, 16, 11, 14))
    render("img/Resources/RadioBox2.png", 32, union(ring(16, 16, 11, 14), circle(16, 16, 7)))
    render("Unchecked.png", 24, frame(2, 2, 22, 22, 2))
    render("Checked.png", 24, union(frame(2, 2, 22, 22, 2), polyline([(6, 12), (10, 17), (18, 7)], 3)))


if __name__ == "__main__":
    main()
