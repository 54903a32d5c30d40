#!/usr/bin/env python3
"""Draws the skin's images and the program's icons at build time (no image file is committed).

  make_images.py images <storage folder>   the PNG images the layouts name
  make_images.py icon <file.ico> <kind>    an icon: "app" (resource 128) or "tray" (resource 203)
  make_images.py overlay <folder>          the web host's overlay images (<NAME>.png, strips of
                                           equal frames side by side)
"""
import math
import os
import struct
import sys
import zlib


class Canvas:
    def __init__(self, w, h):
        self.w, self.h = w, h
        self.px = [[(0, 0, 0, 0)] * w for _ in range(h)]

    def blend(self, x, y, rgba, cover):
        if cover <= 0 or not (0 <= x < self.w and 0 <= y < self.h):
            return
        r, g, b, a = rgba
        a = a * min(cover, 1.0) / 255.0
        dr, dg, db, da = self.px[y][x]
        da /= 255.0
        oa = a + da * (1 - a)
        if oa == 0:
            return
        mix = lambda s, d: (s * a + d * da * (1 - a)) / oa
        self.px[y][x] = (round(mix(r, dr)), round(mix(g, dg)), round(mix(b, db)), round(oa * 255))

    def shape(self, inside, rgba):
        """Fills every pixel by the share of 4x4 sub-samples for which inside(x, y) holds."""
        for y in range(self.h):
            for x in range(self.w):
                hits = sum(inside(x + (i + 0.5) / 4, y + (j + 0.5) / 4) for i in range(4) for j in range(4))
                self.blend(x, y, rgba, hits / 16.0)

    def line(self, x0, y0, x1, y1, width, rgba):
        def inside(px, py):
            dx, dy = x1 - x0, y1 - y0
            t = max(0.0, min(1.0, ((px - x0) * dx + (py - y0) * dy) / float(dx * dx + dy * dy or 1)))
            return math.hypot(px - (x0 + t * dx), py - (y0 + t * dy)) <= width / 2.0
        self.shape(inside, rgba)

    def rect(self, x0, y0, x1, y1, rgba, width=None):
        if width is None:
            self.shape(lambda px, py: x0 <= px <= x1 and y0 <= py <= y1, rgba)
        else:
            for a, b, c, d in ((x0, y0, x1, y0), (x1, y0, x1, y1), (x1, y1, x0, y1), (x0, y1, x0, y0)):
                self.line(a, b, c, d, width, rgba)

    def ring(self, cx, cy, radius, width, rgba, start=0, end=360):
        def inside(px, py):
            d = math.hypot(px - cx, py - cy)
            angle = math.degrees(math.atan2(py - cy, px - cx)) % 360
            return abs(d - radius) <= width / 2.0 and (start <= angle <= end)
        self.shape(inside, rgba)

    def disc(self, cx, cy, radius, rgba):
        self.shape(lambda px, py: math.hypot(px - cx, py - cy) <= radius, rgba)

    def png(self):
        raw = b"".join(b"\0" + bytes(c for p in row for c in p) for row in self.px)
        chunk = lambda kind, data: struct.pack(">I", len(data)) + kind + data + struct.pack(
            ">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
        return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", self.w, self.h, 8, 6, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))

    def dib(self):
        """The icon-resource form: BITMAPINFOHEADER, bottom-up BGRA rows, an all-zero AND mask."""
        header = struct.pack("<IiiHHIIiiII", 40, self.w, self.h * 2, 1, 32, 0, 0, 0, 0, 0, 0)
        rows = b"".join(bytes(c for r, g, b, a in row for c in (b, g, r, a)) for row in reversed(self.px))
        mask_row = ((self.w + 31) // 32) * 4
        return header + rows + b"\0" * (mask_row * self.h)


WHITE = (236, 240, 245, 255)
ACCENT = (255, 92, 64, 255)
GREY = (150, 160, 172, 255)
DARK = (80, 86, 94, 255)

TRAY_ICONS = {
    "hide": lambda c, k: c.line(3, 8.5, 13, 8.5, 1.6, k),
    "show": lambda c, k: c.rect(3.5, 3.5, 12.5, 12.5, k, 1.4),
    "feedback": lambda c, k: (c.rect(2.5, 3.5, 13.5, 10.5, k, 1.3), c.line(5, 10.5, 5, 14, 1.3, k)),
    "update": lambda c, k: (c.line(8, 3, 8, 12, 1.5, k), c.line(8, 3, 4.5, 6.5, 1.5, k), c.line(8, 3, 11.5, 6.5, 1.5, k)),
    "setting": lambda c, k: (c.ring(8, 8, 4.5, 1.6, k), c.disc(8, 8, 1.5, k)),
    "exit": lambda c, k: (c.ring(8, 8.5, 5.5, 1.5, k, 300, 360), c.ring(8, 8.5, 5.5, 1.5, k, 0, 240),
                          c.line(8, 2, 8, 8, 1.5, k)),
}


def images():
    def make(size, draw):
        c = Canvas(*size)
        draw(c)
        return c
    result = {
        "sys_close.png": make((16, 16), lambda c: (c.line(3, 3, 13, 13, 1.6, WHITE), c.line(13, 3, 3, 13, 1.6, WHITE))),
        "sys_min.png": make((16, 16), lambda c: c.line(3, 8.5, 13, 8.5, 1.6, WHITE)),
        "sys_max.png": make((16, 16), lambda c: c.rect(3.5, 3.5, 12.5, 12.5, WHITE, 1.4)),
        "sys_recovery.png": make((16, 16), lambda c: (c.rect(3.5, 5.5, 10.5, 12.5, WHITE, 1.4),
                                                      c.line(5.5, 3.5, 12.5, 3.5, 1.4, WHITE),
                                                      c.line(12.5, 3.5, 12.5, 10.5, 1.4, WHITE))),
        "sys_split.png": make((2, 20), lambda c: c.rect(0, 2, 1, 18, GREY)),
        "btn_search.png": make((18, 18), lambda c: (c.ring(7.5, 7.5, 5, 1.8, WHITE), c.line(11, 11, 16, 16, 2, WHITE))),
        "btn_history.png": make((16, 16), lambda c: (c.ring(8, 8, 6, 1.4, WHITE), c.line(8, 8, 8, 4, 1.4, WHITE),
                                                     c.line(8, 8, 11, 9.5, 1.4, WHITE))),
        "btn_history_page.png": make((16, 16), lambda c: (c.rect(3, 3.5, 13, 12.5, WHITE, 1.3),
                                                          c.line(5.5, 6.5, 10.5, 6.5, 1.2, WHITE),
                                                          c.line(5.5, 9.5, 10.5, 9.5, 1.2, WHITE))),
        "btn_editor.png": make((16, 16), lambda c: (c.rect(2.5, 4.5, 10.5, 11.5, WHITE, 1.3),
                                                    c.line(10.5, 8, 14, 5, 1.3, WHITE), c.line(10.5, 8, 14, 11, 1.3, WHITE))),
        "btn_close_tab.png": make((10, 10), lambda c: (c.line(2, 2, 8, 8, 1.4, GREY), c.line(8, 2, 2, 8, 1.4, GREY))),
        "lib_loading.png": make((48, 48), lambda c: (c.ring(24, 24, 18, 4, (90, 100, 112, 255)),
                                                     c.ring(24, 24, 18, 4, ACCENT, 270, 360),
                                                     c.ring(24, 24, 18, 4, ACCENT, 0, 30))),
        "lib_loading_fail.png": make((48, 48), lambda c: (c.ring(24, 24, 18, 3, GREY), c.line(24, 13, 24, 28, 4, ACCENT),
                                                          c.disc(24, 34.5, 2.4, ACCENT))),
        "btn_lib_reload.png": make((20, 20), lambda c: (c.ring(10, 10, 6.5, 1.8, WHITE, 40, 330),
                                                        c.line(16, 3, 16.5, 8.5, 1.8, WHITE), c.line(16.5, 8.5, 11, 8, 1.8, WHITE))),
        "logo.png": make((24, 24), logo),
        "drop_menu_tab.png": make((138, 32), lambda c: c.rect(0, 0, 138, 32, (255, 255, 255, 255))),
        "drop_menu_disable.png": make((138, 32), lambda c: c.rect(0, 0, 138, 32, (236, 238, 241, 255))),
        "bubble_bk.png": make((230, 64), lambda c: (c.rect(0, 0, 230, 64, (255, 255, 255, 235)),
                                                    c.disc(30, 32, 18, ACCENT))),
        "bubble_close.png": make((48, 12), lambda c: [c.line(3 + 12 * f, 3, 9 + 12 * f, 9, 1.4, colour)
                                                      for f, colour in enumerate((GREY, DARK, ACCENT, GREY))]
                                 + [c.line(9 + 12 * f, 3, 3 + 12 * f, 9, 1.4, colour)
                                    for f, colour in enumerate((GREY, DARK, ACCENT, GREY))]),
        "recent_search.png": make((14, 14), lambda c: (c.ring(7, 7, 5.5, 1.3, DARK), c.line(7, 7, 7, 3.5, 1.3, DARK),
                                                       c.line(7, 7, 9.5, 8.5, 1.3, DARK))),
    }
    # The tray menu's icons: grey when not hovered, white on the hovered item's accent.
    for name, draw in TRAY_ICONS.items():
        for look, colour in (("normal", DARK), ("hover", WHITE)):
            result["tray_%s_%s.png" % (name, look)] = make((16, 16), lambda c, d=draw, k=colour: d(c, k))
    return result


def logo(c):
    c.disc(12, 12, 11, ACCENT)
    c.shape(lambda x, y: x >= 9 and abs(y - 12) <= (17 - x) * 0.62 and x <= 17.5, WHITE)


def strip(frame_w, h, frames):
    """One canvas holding a frame per drawing function, side by side; each gets its left edge."""
    c = Canvas(frame_w * len(frames), h)
    for i, draw in enumerate(frames):
        draw(c, i * frame_w)
    return c


def overlay_images():
    def play(fill):
        def draw(c, x):
            c.disc(x + 48, 48, 44, fill)
            c.ring(x + 48, 48, 44, 3, WHITE)
            c.shape(lambda px, py: x + 38 <= px <= x + 70 and abs(py - 48) <= (x + 70 - px) * 0.6, WHITE)
        return draw

    def button(fill):
        return lambda c, x: c.rect(x + 0.5, 0.5, x + 99.5, 27.5, fill)

    def close(fill):
        def draw(c, x):
            c.disc(x + 12, 12, 11, fill)
            c.line(x + 8, 8, x + 16, 16, 2, WHITE)
            c.line(x + 16, 8, x + 8, 16, 2, WHITE)
        return draw

    def folder_bar(fill):
        def draw(c, x):
            c.rect(x, 0, x + 239.9, 26.9, fill)
            c.rect(x + 104, 8, x + 118, 19, WHITE, 1.2)
            c.line(x + 122, 13.5, x + 136, 13.5, 1.2, WHITE)
        return draw

    def tips(c, x):
        c.rect(x + 6.5, 0.5, x + 119.5, 27.5, (255, 248, 220, 255))
        c.shape(lambda px, py: px - x <= 6.5 and abs(py - 14) <= (px - x), (255, 248, 220, 255))

    states = ((40, 40, 40, 170), (60, 60, 60, 200), (20, 20, 20, 220))
    return {
        "BTN_PAUSE_LIGHT_LAYER": strip(16, 16, [lambda c, x: c.rect(x, 0, x + 15.9, 15.9, (0, 0, 0, 128))]),
        "BTN_BIGPLAY": strip(96, 96, [play(s) for s in states]),
        "BTN_GBBUTTON": strip(100, 28, [button(f) for f in (ACCENT, (255, 122, 96, 255), (220, 70, 48, 255),
                                                            GREY)]),
        "BTN_SC_CLOSE": strip(24, 24, [close(f) for f in ((90, 90, 90, 255), (120, 120, 120, 255),
                                                          (60, 60, 60, 255))]),
        "BTN_SC_OPEN_FOLDER": strip(240, 27, [folder_bar(f) for f in ((0, 0, 0, 110), (0, 0, 0, 150),
                                                                      (0, 0, 0, 190))]),
        "BTN_SC_TXT_MAX": strip(130, 30, [lambda c, x: None]),
        "BTN_SC_TIPS": strip(120, 28, [tips]),
    }


def icon(path, kind):
    entries = []
    for size in (16, 32, 48):
        c = Canvas(size, size)
        s = size / 24.0
        c.disc(12 * s, 12 * s, 11 * s, ACCENT if kind == "app" else (64, 160, 255, 255))
        c.shape(lambda x, y: x >= 9 * s and abs(y - 12 * s) <= (17 * s - x) * 0.62 and x <= 17.5 * s, WHITE)
        entries.append((size, c.dib()))
    header = struct.pack("<HHH", 0, 1, len(entries))
    offset = 6 + 16 * len(entries)
    directory = b""
    data = b""
    for size, dib in entries:
        directory += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(dib), offset + len(data))
        data += dib
    with open(path, "wb") as f:
        f.write(header + directory + data)


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "images":
        os.makedirs(sys.argv[2], exist_ok=True)
        for name, canvas in images().items():
            with open(os.path.join(sys.argv[2], name), "wb") as f:
                f.write(canvas.png())
    elif len(sys.argv) == 3 and sys.argv[1] == "overlay":
        os.makedirs(sys.argv[2], exist_ok=True)
        for name, canvas in overlay_images().items():
            with open(os.path.join(sys.argv[2], name + ".png"), "wb") as f:
                f.write(canvas.png())
    elif len(sys.argv) == 4 and sys.argv[1] == "icon":
        icon(sys.argv[2], sys.argv[3])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
