"""A small PNG bar-chart writer with no dependency beyond the standard library.

Horizontal grouped bars on a logarithmic axis, labelled with a built-in 5 x 7
capital-letter font (labels are drawn in capitals).
"""

import math
import struct
import zlib

# 5 x 7 glyphs, one string of 7 rows of 5 cells each ('#' set).
_GLYPHS = {
    "A": " ### #   ##   #######   ##   ##   #",
    "B": "#### #   ##   ##### #   ##   ##### ",
    "C": " ### #   ##    #    #    #   # ### ",
    "D": "#### #   ##   ##   ##   ##   ##### ",
    "E": "######    #    #### #    #    #####",
    "F": "######    #    #### #    #    #    ",
    "G": " ### #   ##    # ####   ##   # ####",
    "H": "#   ##   ##   #######   ##   ##   #",
    "I": " ###   #    #    #    #    #   ### ",
    "J": "  ###   #    #    #    ##   # ###  ",
    "K": "#   ##  # # #  ##   # #  #  # #   #",
    "L": "#    #    #    #    #    #    #####",
    "M": "#   ### ### # ##   ##   ##   ##   #",
    "N": "#   ###  ## # ##  ###   ##   ##   #",
    "O": " ### #   ##   ##   ##   ##   # ### ",
    "P": "#### #   ##   ##### #    #    #    ",
    "Q": " ### #   ##   ##   ## # ##  #  ## #",
    "R": "#### #   ##   ##### # #  #  # #   #",
    "S": " ### #   ##     ###     ##   # ### ",
    "T": "#####  #    #    #    #    #    #  ",
    "U": "#   ##   ##   ##   ##   ##   # ### ",
    "V": "#   ##   ##   ##   ##   # # #   #  ",
    "W": "#   ##   ##   ## # ## # ## # # # # ",
    "X": "#   ##   # # #   #   # # #   ##   #",
    "Y": "#   ##   # # #   #    #    #    #  ",
    "Z": "#####    #   #   #   #   #    #####",
    "0": " ### #   ##  ### # ###  ##   # ### ",
    "1": "  #   ##    #    #    #    #   ### ",
    "2": " ### #   #    #   #   #   #   #####",
    "3": "#####   #   #   ###     ##   # ### ",
    "4": "   #   ##  # # #  ######   #    #  ",
    "5": "######    ####     #    ##   # ### ",
    "6": "  ##  #   #    #### #   ##   # ### ",
    "7": "#####    #   #   #   #    #    #   ",
    "8": " ### #   ##   # ### #   ##   # ### ",
    "9": " ### #   ##   # ####    #   #  ##  ",
    "-": "               ###                 ",
    "/": "         #   #   #   #   #         ",
    ".": "                              ##   ",
    ":": "      ##        ##                 ",
    "(": "   #   #   #    #    #     #     # ",
    ")": " #     #     #    #    #   #   #   ",
    "%": "##   ##  #   #   #   #   #  ##   ##",
    "=": "          #####     #####          ",
    " ": " " * 35,
}

GLYPH_WIDTH = 6  # five cells and a gap
GLYPH_HEIGHT = 7


def text_width(text, scale=1):
    return len(text) * GLYPH_WIDTH * scale


class Canvas:
    def __init__(self, width, height, background=(255, 255, 255)):
        self.width = width
        self.height = height
        self.rows = [bytearray(bytes(background) * width) for _ in range(height)]

    def rect(self, x0, y0, x1, y1, color):
        x0, x1 = max(0, int(x0)), min(self.width, int(x1))
        y0, y1 = max(0, int(y0)), min(self.height, int(y1))
        if x1 <= x0:
            return
        run = bytes(color) * (x1 - x0)
        for y in range(y0, y1):
            self.rows[y][x0 * 3:x1 * 3] = run

    def text(self, x, y, text, color=(0, 0, 0), scale=1):
        for i, ch in enumerate(text.upper()):
            glyph = _GLYPHS.get(ch, _GLYPHS[" "]).ljust(35)
            gx = x + i * GLYPH_WIDTH * scale
            for row in range(GLYPH_HEIGHT):
                for col in range(5):
                    if glyph[row * 5 + col] == "#":
                        self.rect(gx + col * scale, y + row * scale, gx + (col + 1) * scale,
                                  y + (row + 1) * scale, color)

    def png(self):
        def chunk(kind, data):
            body = kind + data
            return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

        raw = b"".join(b"\x00" + bytes(row) for row in self.rows)
        header = struct.pack(">IIBBBBB", self.width, self.height, 8, 2, 0, 0, 0)
        return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) +
                chunk(b"IEND", b""))


PALETTE = [(31, 119, 180), (255, 127, 14), (44, 160, 44), (214, 39, 40), (148, 103, 189), (140, 86, 75)]


def bar_chart(path, title, unit, labels, series):
    """labels: one per group; series: [(name, [value or None per group])]."""
    values = [v for _, vs in series for v in vs if v]
    lo = 10 ** math.floor(math.log10(min(values))) if values else 1.0
    hi = 10 ** math.ceil(math.log10(max(values))) if values else 10.0
    if hi <= lo:
        hi = lo * 10
    bar = 4
    group = bar * len(series) + 4
    label_width = text_width(max(labels, key=len)) + 16 if labels else 100
    plot_width = 700
    top = 40
    width = label_width + plot_width + 30
    height = top + group * len(labels) + 50
    canvas = Canvas(width, height)
    canvas.text(10, 10, title, scale=2)

    def xpos(v):
        return label_width + plot_width * (math.log10(v) - math.log10(lo)) / (math.log10(hi) - math.log10(lo))

    decade = lo
    while decade <= hi * 1.0001:
        x = xpos(decade)
        canvas.rect(x, top, x + 1, top + group * len(labels), (200, 200, 200))
        canvas.text(int(x) - text_width(f"{decade:g}") // 2, top + group * len(labels) + 6, f"{decade:g}")
        decade *= 10
    canvas.text(label_width, top + group * len(labels) + 20, unit + " (log scale)")
    for g, label in enumerate(labels):
        y = top + g * group
        canvas.text(8, y + (group - GLYPH_HEIGHT) // 2, label)
        for s, (_, vs) in enumerate(series):
            v = vs[g]
            if v:
                canvas.rect(label_width, y + 2 + s * bar, xpos(v), y + 2 + (s + 1) * bar, PALETTE[s % len(PALETTE)])
    lx = label_width
    for s, (name, _) in enumerate(series):
        canvas.rect(lx, 28, lx + 10, 36, PALETTE[s % len(PALETTE)])
        canvas.text(lx + 14, 28, name)
        lx += text_width(name) + 34
    with open(path, "wb") as f:
        f.write(canvas.png())
