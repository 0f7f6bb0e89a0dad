#!/usr/bin/env python3
"""Draws the program's pictures and writes them out.

    python3 resources/make_bitmaps.py [--preview DIR]

Writes, relative to the repository:
  resources/bitmaps/talk_up.bmp, talk_down.bmp   the Talk button, 79 x 47, up and pressed (133, 134)
  resources/bitmaps/skip_up.bmp, skip_down.bmp   the Skip button, 26 x 20, up and pressed (138, 139)
  resources/client-home/sessions/background.bmp  the client window's background, 800 x 600
  src/kit/ButtonBitmaps.cpp                      the four button pictures built into the program

The button files are 4-bit palettised, the background 8-bit palettised; all are plain BMP
files (40-byte info header, bottom-up rows padded to 4 bytes). With --preview, PNG copies of
every picture go to DIR as well, for looking at them.
Only the Python standard library is used.
"""

import os
import struct
import subprocess
import sys
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# The buttons' colours, one letter each; the letters are what the generated source shows.
BUTTON_COLOURS = [
    ("K", (0, 0, 0)),  # frame and lettering
    ("D", (64, 64, 64)),  # deep shadow
    ("G", (128, 128, 128)),  # shadow
    ("L", (192, 192, 192)),  # key face
    ("H", (224, 224, 224)),  # soft highlight
    ("W", (255, 255, 255)),  # highlight
    ("P", (168, 168, 168)),  # pressed key face
    ("R", (224, 0, 0)),  # "On the Air" lettering
    ("Y", (255, 255, 0)),  # its outline
]

# A 5 x 7 capital font, just the letters the buttons need.
FONT = {
    "A": [".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"],
    "E": ["#####", "#....", "#....", "####.", "#....", "#....", "#####"],
    "H": ["#...#", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"],
    "I": [".###.", "..#..", "..#..", "..#..", "..#..", "..#..", ".###."],
    "K": ["#...#", "#..#.", "#.#..", "##...", "#.#..", "#..#.", "#...#"],
    "L": ["#....", "#....", "#....", "#....", "#....", "#....", "#####"],
    "N": ["#...#", "##..#", "#.#.#", "#.#.#", "#..##", "#...#", "#...#"],
    "O": [".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."],
    "P": ["####.", "#...#", "#...#", "####.", "#....", "#....", "#...."],
    "R": ["####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"],
    "S": [".####", "#....", "#....", ".###.", "....#", "....#", "####."],
    "T": ["#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."],
    "U": ["#...#", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."],
    " ": ["....."] * 7,
}


class Canvas:
    """A picture of colour letters, row 0 at the top."""

    def __init__(self, width, height, fill):
        self.width = width
        self.height = height
        self.rows = [[fill] * width for _ in range(height)]

    def put(self, x, y, c):
        if 0 <= x < self.width and 0 <= y < self.height:
            self.rows[y][x] = c

    def rect(self, x0, y0, x1, y1, c):  # inclusive corners
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                self.put(x, y, c)

    def frame(self, x0, y0, x1, y1, top_left, bottom_right):
        for x in range(x0, x1 + 1):
            self.put(x, y0, top_left)
            self.put(x, y1, bottom_right)
        for y in range(y0, y1 + 1):
            self.put(x0, y, top_left)
            self.put(x1, y, bottom_right)
        self.put(x1, y0, bottom_right)
        self.put(x0, y1, bottom_right)


def text_mask(text):
    """The pixels of text in the font, as a set of (x, y)."""
    mask = set()
    for i, ch in enumerate(text):
        for y, line in enumerate(FONT[ch]):
            for x, bit in enumerate(line):
                if bit == "#":
                    mask.add((i * 6 + x, y))
    return mask


def text_width(text):
    return len(text) * 6 - 1


def draw_text(canvas, text, x0, y0, colour, outline=None):
    mask = text_mask(text)
    if outline:
        for x, y in mask:
            for dy in (-1, 0, 1):
                for dx in (-1, 0, 1):
                    canvas.put(x0 + x + dx, y0 + y + dy, outline)
    for x, y in mask:
        canvas.put(x0 + x, y0 + y, colour)


def key(width, height, pressed):
    """A key with a black frame, raised (light above and left) or pressed (the other way)."""
    c = Canvas(width, height, "P" if pressed else "L")
    c.frame(0, 0, width - 1, height - 1, "K", "K")
    if pressed:
        c.frame(1, 1, width - 2, height - 2, "D", "W")
        c.frame(2, 2, width - 3, height - 3, "G", "H")
    else:
        c.frame(1, 1, width - 2, height - 2, "W", "D")
        c.frame(2, 2, width - 3, height - 3, "H", "G")
    return c


def talk_button(pressed):
    c = key(79, 47, pressed)
    if pressed:
        text = "ON THE AIR"
        draw_text(c, text, (79 - text_width(text)) // 2 + 1, (47 - 7) // 2 + 1, "R", "Y")
    else:
        for text, y in (("PUSH", 14), ("TO TALK", 25)):
            draw_text(c, text, (79 - text_width(text)) // 2, y, "K")
    return c


def skip_button(pressed):
    c = key(26, 20, pressed)
    shift = 1 if pressed else 0
    # A triangle pointing right against a bar: skip forward.
    for col in range(6):
        for y in range(5 + col, 16 - col):
            c.put(9 + col + shift, y + shift, "K")
    c.rect(16 + shift, 5 + shift, 17 + shift, 15 + shift, "K")
    return c


BAYER4 = [[0, 8, 2, 10], [12, 4, 14, 6], [3, 11, 1, 9], [15, 7, 13, 5]]


def lerp(a, b, t):
    return tuple(int(round(a[i] + (b[i] - a[i]) * t)) for i in range(3))


def background():
    """A quiet room: a slate-blue wall with panels, a warm tiled floor in perspective."""
    width, height, horizon = 800, 600, 420
    wall_n, floor_n = 160, 48
    palette = [lerp((38, 58, 92), (150, 172, 198), i / (wall_n - 1)) for i in range(wall_n)]
    palette += [lerp((112, 90, 70), (186, 154, 116), i / (floor_n - 1)) for i in range(floor_n)]
    palette += [lerp((96, 76, 60), (160, 130, 98), i / (floor_n - 1)) for i in range(floor_n)]
    rows = []
    for y in range(height):
        row = bytearray(width)
        for x in range(width):
            dither = (BAYER4[y % 4][x % 4] + 0.5) / 16
            if y < horizon:
                v = y / (horizon - 1) * (wall_n - 1)
                if y > horizon - 6:
                    v = 24  # skirting board
                elif 318 <= y <= 320:
                    v = min(wall_n - 1, v + 14)  # rail along the wall
                idx = min(wall_n - 1, int(v + dither))
                if x % 100 in (0, 1) and y < 318:
                    idx = max(0, idx - 8)  # seams between the wall panels
            else:
                d = y - horizon + 8
                t = (y - horizon) / (height - 1 - horizon)
                idx = min(floor_n - 1, int(t * (floor_n - 1) + dither))
                u = ((x - width // 2) * 6) // d
                v = 900 // d
                if d >= 36 and (u + v) % 2:
                    idx += wall_n + floor_n
                else:
                    idx += wall_n
            row[x] = idx
        rows.append(row)
    return width, height, palette, rows


def bmp_bytes(width, height, bits, palette, rows):
    """A BMP file of palette indices rows (top row first), at 4 or 8 bits per pixel."""
    row_bytes = (bits * width + 31) // 32 * 4
    data = bytearray()
    for row in reversed(rows):
        line = bytearray(row_bytes)
        for x, idx in enumerate(row):
            if bits == 8:
                line[x] = idx
            else:
                line[x // 2] |= idx << (4 if x % 2 == 0 else 0)
        data += line
    table = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in palette)
    offset = 14 + 40 + len(table)
    header = struct.pack("<2sIHHI", b"BM", offset + len(data), 0, 0, offset)
    info = struct.pack(
        "<IiiHHIIiiII", 40, width, height, 1, bits, 0, len(data), 2835, 2835, len(palette), 0
    )
    return header + info + table + bytes(data)


def png_bytes(width, height, rgb_rows):
    raw = b"".join(b"\0" + bytes(v for p in row for v in p) for row in rgb_rows)

    def chunk(kind, body):
        return (
            struct.pack(">I", len(body))
            + kind
            + body
            + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)
        )

    return (
        b"\x89PNG\r\n\x1a\n"
        + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
        + chunk(b"IDAT", zlib.compress(raw, 9))
        + chunk(b"IEND", b"")
    )


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


CPP_HEAD = """\
// The Talk and Skip button pictures, built into the program so that it needs no files for them.
// Generated by resources/make_bitmaps.py, which also writes them as resources/bitmaps/*.bmp;
// change the drawing there and run it again rather than editing this file.
#include "kit/ButtonBitmaps.h"

#include <cstdlib>

#include "kit/Bitmap.h"

namespace plat {

namespace {

struct ButtonColour {
    char letter;
    uint32_t argb;
};

struct ButtonPicture {
    int id;
    int width;
    int height;
    const char* const* rows;  // height rows of width colour letters, top row first
};

"""

CPP_TAIL = """\
const ButtonPicture kPictures[] = {
    {kTalkUpBitmap, 79, 47, kTalkUp},
    {kTalkDownBitmap, 79, 47, kTalkDown},
    {kSkipUpBitmap, 26, 20, kSkipUp},
    {kSkipDownBitmap, 26, 20, kSkipDown},
};

uint32_t ColourOf(char letter) {
    for (const ButtonColour& c : kColours) {
        if (c.letter == letter) {
            return c.argb;
        }
    }
    return 0xFF000000u;
}

}  // namespace

bool LoadBitmapResource(int id, CBitmap* bitmap) {
    if (!bitmap || !bitmap->IsNull()) {
        return false;
    }
    for (const ButtonPicture& p : kPictures) {
        if (p.id != id) {
            continue;
        }
        if (!bitmap->Create(p.width, p.height)) {
            return false;
        }
        for (int y = 0; y < p.height; ++y) {
            for (int x = 0; x < p.width; ++x) {
                bitmap->SetPixel(x, y, ColourOf(p.rows[y][x]));
            }
        }
        return true;
    }
    return false;
}

bool LoadBitmapResource(const std::string& name, CBitmap* bitmap) {
    // "#" and the decimal resource number, nothing else.
    if (name.size() < 2 || name.size() > 10 || name[0] != '#') {
        return false;
    }
    for (size_t i = 1; i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9') {
            return false;
        }
    }
    return LoadBitmapResource(std::atoi(name.c_str() + 1), bitmap);
}

}  // namespace plat
"""


def cpp_source(pictures):
    out = [CPP_HEAD, "const ButtonColour kColours[] = {\n"]
    for letter, (r, g, b) in BUTTON_COLOURS:
        out.append("    {'%s', 0xFF%02X%02X%02Xu},\n" % (letter, r, g, b))
    out.append("};\n\n")
    for name, canvas in pictures:
        out.append("const char* const %s[] = {\n" % name)
        for row in canvas.rows:
            out.append('    "%s",\n' % "".join(row))
        out.append("};\n\n")
    out.append(CPP_TAIL)
    return "".join(out)


def main():
    preview = None
    if len(sys.argv) == 3 and sys.argv[1] == "--preview":
        preview = sys.argv[2]
    elif len(sys.argv) != 1:
        sys.exit(__doc__)

    colours = dict(BUTTON_COLOURS)
    index = {letter: i for i, (letter, _) in enumerate(BUTTON_COLOURS)}
    palette = [rgb for _, rgb in BUTTON_COLOURS]
    buttons = [
        ("talk_up", "kTalkUp", talk_button(False)),
        ("talk_down", "kTalkDown", talk_button(True)),
        ("skip_up", "kSkipUp", skip_button(False)),
        ("skip_down", "kSkipDown", skip_button(True)),
    ]
    for file_name, _, c in buttons:
        rows = [[index[ch] for ch in row] for row in c.rows]
        write(
            os.path.join(ROOT, "resources", "bitmaps", file_name + ".bmp"),
            bmp_bytes(c.width, c.height, 4, palette, rows),
        )
        if preview:
            rgb = [[colours[ch] for ch in row] for row in c.rows]
            write(os.path.join(preview, file_name + ".png"), png_bytes(c.width, c.height, rgb))

    cpp = os.path.join(ROOT, "src", "kit", "ButtonBitmaps.cpp")
    write(cpp, cpp_source([(name, c) for _, name, c in buttons]).encode())
    try:
        subprocess.run(["clang-format", "-i", cpp], check=False)
    except OSError:
        pass

    width, height, bg_palette, bg_rows = background()
    write(
        os.path.join(ROOT, "resources", "client-home", "sessions", "background.bmp"),
        bmp_bytes(width, height, 8, bg_palette, bg_rows),
    )
    if preview:
        rgb = [[bg_palette[i] for i in row] for row in bg_rows]
        write(os.path.join(preview, "background.png"), png_bytes(width, height, rgb))


if __name__ == "__main__":
    main()
