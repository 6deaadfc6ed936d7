#!/usr/bin/env python3
"""Writes the renderer's demo textures into demo/Data/Textures: the loading
screen's logo and its red twin, the screen noise and the motion-blur mask.

Run from the repository root: python3 tools/demodata/make_render_data.py
The output is deterministic, so the committed files can be checked against it.
"""
import math
import os
import random
import struct

OUT = os.path.join("demo", "Data", "Textures")


def write_tga(name, width, height, pixel):
    """Uncompressed 32-bit TGA, top row first; pixel(x, y) -> (r, g, b, a)."""
    header = struct.pack("<BBBHHBHHHHBB", 0, 0, 2, 0, 0, 0, 0, 0, width, height, 32, 0x28)
    body = bytearray()
    for y in range(height):
        for x in range(width):
            r, g, b, a = pixel(x, y)
            body += bytes((b, g, r, a))
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(header + body)


def logo_shape(x, y, w, h):
    """A bar with a chevron: True where the mark is drawn."""
    u, v = x / w, y / h
    if 0.1 < v < 0.9 and 0.05 < u < 0.95:
        band = abs(u - 0.5) * 1.6 + abs(v - 0.5)
        return band < 0.55 or abs(v - 0.5) < 0.08
    return False


def logo(x, y):
    if x == 0 and y == 0:
        return (16, 24, 40, 255)  # the screen behind the logo takes this texel
    if logo_shape(x, y, 256, 128):
        shade = 150 + (y * 80) // 128
        return (shade, shade, shade + 20 if shade < 235 else 255, 255)
    return (16, 24, 40, 255)


def logo_red(x, y):
    if logo_shape(x, y, 256, 128):
        return (220, 30, 20, 255)
    return (90, 10, 10, 255)


def main():
    os.makedirs(OUT, exist_ok=True)
    write_tga("logo.tga", 256, 128, logo)
    write_tga("logo_red.tga", 256, 128, logo_red)
    rng = random.Random(1234)
    noise = [rng.randrange(256) for _ in range(64 * 64)]
    write_tga("noise.tga", 64, 64, lambda x, y: (noise[y * 64 + x],) * 3 + (10,))

    def mask(x, y):
        d = math.hypot(x - 63.5, y - 63.5) / 90.0
        a = max(0, min(255, int(255 * (d - 0.2) / 0.6)))
        return (255, 255, 255, a)

    write_tga("blurmask_2.tga", 128, 128, mask)


if __name__ == "__main__":
    main()
