#!/usr/bin/env python3
# Writes the application's small image assets from the drawings below (standard library only):
#   pixel/  pixel art, one colour per character, drawn at 1 art pixel per image pixel;
#   host/   the host program's tray icon, pixel art at 1x and 2x;
#   theme/  control icons (check mark, chevrons), drawn as strokes with 8x8 anti-aliasing, at
#           1x and 2x ("@2x") for high-density screens.
#   world/  the world's art: the packed sprite atlas with its table ("atlas.png", "atlas.json"), the
#           palette's entry names ("palette.json"), the fog and the colour ramp ("fog.png", "ramp.png").
# Run it after changing a drawing: python3 app/assets/make_assets.py [output folder]; the default
# folder is this one. "--check" writes into a temporary folder and compares with the files here.
import json
import struct
import sys
import tempfile
import zlib
from pathlib import Path

HERE = Path(__file__).resolve().parent
OUT = HERE  # where the files go; main() may point it elsewhere


def write_png(path, width, height, pixels):
    """pixels: rows of (r, g, b, a) tuples."""
    raw = b"".join(b"\x00" + bytes(c for px in row for c in px) for row in pixels)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_bytes(data)


def rgb(hex_text):
    v = int(hex_text, 16)
    return ((v >> 16) & 255, (v >> 8) & 255, v & 255)


# --- pixel art -------------------------------------------------------------------------------

PALETTE = {
    ".": None,
    "o": "141833",  # outline, night ink
    "n": "0B0D1A",  # deepest shade
    "h": "2B3A75",  # hat and coat shade
    "c": "3D56A3",  # coat
    "C": "4F7CFF",  # coat light
    "s": "F2C29B",  # skin
    "S": "D69A74",  # skin shade
    "r": "E8622E",  # scarf
    "R": "A8332E",  # scarf shade
    "w": "6E4535",  # wood
    "W": "8E5C45",  # wood light
    "g": "FFC95C",  # lantern glass glow
    "f": "FFB347",  # flame
    "F": "FFF1B8",  # flame core
    "a": "5A2E22",  # ember ash
    "y": "FF9B3D",  # fire orange
    "k": "555A72",  # stone
    "K": "8FB0FF",  # stone light, cold
}

# The lamplighter: a small figure in a blue coat and scarf, a long pole over the shoulder with a
# lantern hanging from its hook. 24 x 32.
LAMPLIGHTER_0 = """
........................
................WWWWWW..
................Ww...k..
................Ww..kkk.
................Ww.kgggk
................Ww.kgFgk
................Ww.kfFfk
........ooooo...Ww.kgfgk
.......ohhhhho..Ww..kkk.
......ohhchhhho.Ww......
.....ohhhhhhhhhoWw......
......ooooooooo.Ww......
.......osssssso.Ww......
.......ossnsnso.Ww......
.......osssssso.Ww......
........oSssSo..Ww......
......orrrrrrro.Ww......
.....orrRrrrrrroWw......
.....oorccccccccss......
....orocCcccccccSs......
....oroccCcccccoWw......
....oo.occcccccoWw......
.......occcccccoWw......
.......ohccccchoWw......
.......ohhhhhhhoWw......
.......occcocccoWw......
.......ohho.ohhoWw......
.......ohho.ohhoWw......
.......ohho.ohhoWw......
.......owwo.owwoWw......
......owwwo.owwwWw......
.......ooo...ooo........
"""

# Frame 1: the rows that differ from frame 0 (the flame flickers, the scarf's end lifts).
LAMPLIGHTER_1_ROWS = {
    5: "................Ww.kgfgk",
    6: "................Ww.kFFgk",
    7: "........ooooo...Ww.kgFfk",
    19: "...orrocCcccccccSs......",
    20: "..oro.occCcccccoWw......",
    21: "..oo...occcccccoWw......",
}


def changed(drawing, rows):
    lines = drawing.strip("\n").split("\n")
    for y, line in rows.items():
        lines[y] = line
    return "\n".join(lines)


LAMPLIGHTER_1 = changed(LAMPLIGHTER_0, LAMPLIGHTER_1_ROWS)

# A small campfire: flames over crossed logs on a ring of stones. 16 x 16.
CAMPFIRE_0 = """
................
.......F........
......fFf.......
......fFf..f....
.....yfFff.f....
....yyfFFfyy....
....yfFFFFfy....
...yyfFFFFfyy...
...yfffFFfffy...
...yyyffffyyy...
..WwwyyyyyywwW..
..owWWwwwwWWwo..
.kKkowwwwwwokKk.
.kkkkoooooookkk.
..kkkkkkkkkkkk..
................
"""


def pixel_art(name, drawing, width, height, folder="pixel", scale=1):
    rows = [line for line in drawing.strip("\n").split("\n")]
    assert len(rows) == height, (name, len(rows))
    pixels = []
    for y, line in enumerate(rows):
        assert len(line) == width, (name, y, len(line))
        row = []
        for ch in line:
            colour = PALETTE[ch]
            row.extend([(0, 0, 0, 0) if colour is None else rgb(colour) + (255,)] * scale)
        pixels.extend([row] * scale)
    write_png(OUT / folder / f"{name}.png", width * scale, height * scale, pixels)


# The tray icon "MenuBarIcon": a lit lantern, 22 x 22, with a grey frame and a bright glass that
# read on light and dark panels alike.
MENU_BAR_ICON = "\n".join(
    row.center(22, ".")
    for row in [
        "",
        "",
        "oooo",
        "oo..oo",
        "oooo",
        "oooooooo",
        "okkkkkkkko",
        "okkkkkkkkkko",
        "oooooooooooo",
        "okggggggggko",
        "okgggffgggko",
        "okggfFFfggko",
        "okggfFFfggko",
        "okgffFFffgko",
        "okgfFFFFfgko",
        "okggfFFfggko",
        "okggggggggko",
        "oooooooooooo",
        "okkkkkkkkkko",
        "oooooooooooo",
        "",
        "",
    ]
)


# --- control icons ---------------------------------------------------------------------------

def stroke_icon(path, size, scale, points, width, colour):
    """A poly-line of `width` with round ends and joins, in a size x size box (logical px)."""
    n = size * scale
    sub = 8
    r = width / 2

    def distance(px, py):
        best = 1e9
        for (ax, ay), (bx, by) in zip(points, points[1:]):
            dx, dy = bx - ax, by - ay
            t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
            cx, cy = ax + t * dx, ay + t * dy
            best = min(best, ((px - cx) ** 2 + (py - cy) ** 2) ** 0.5)
        return best

    pixels = []
    for y in range(n):
        row = []
        for x in range(n):
            covered = 0
            for sy in range(sub):
                for sx in range(sub):
                    px = (x + (sx + 0.5) / sub) / scale
                    py = (y + (sy + 0.5) / sub) / scale
                    if distance(px, py) <= r:
                        covered += 1
            row.append(rgb(colour) + (round(255 * covered / (sub * sub)),))
        pixels.append(row)
    write_png(path, n, n, pixels)


def icon(name, size, points, width, colour):
    for scale, suffix in ((1, ""), (2, "@2x")):
        stroke_icon(OUT / "theme" / f"{name}{suffix}.png", size, scale, points, width, colour)


# --- scene skies --------------------------------------------------------------------------------
# Wide strips of landscape drawn over a plain sky colour (transparent where the sky shows), one per
# scene and time of day: camp, lake and forest, at night and at dawn. Drawn from a few shapes with
# a fixed seed, so every run writes the same pictures.

SCENE_COLOURS = {
    "night": {"far": "1E2650", "near": "141A3A", "ground": "0E1230", "tree": "0B0F26", "water": "1A2A5C",
              "shine": "5F78C8", "tent": "2B3A75", "tent_shade": "1E2A5A", "star": "C9D6FF", "fire": "FFB347",
              "fire_core": "FFF1B8", "glow": "6E4535"},
    "dawn": {"far": "B9A3D6", "near": "8C79B8", "ground": "5E4F8A", "tree": "3F3566", "water": "E6B8C8",
             "shine": "FFF1E0", "tent": "E8622E", "tent_shade": "A8332E", "star": None, "fire": "FFB347",
             "fire_core": "FFF1B8", "glow": "8E5C45"},
}


def hills(width, base, amplitude, waves, phase):
    import math
    return [base - int(amplitude * (0.5 + 0.5 * math.sin(x / waves + phase)) +
                       amplitude * 0.3 * math.sin(x / (waves * 0.37) + phase * 2)) for x in range(width)]


def pine(canvas, x0, bottom, height, colour):
    for dy in range(height):
        half = max(0, (dy * 3) // 8) if dy > 1 else 0
        y = bottom - height + dy
        for x in range(x0 - half, x0 + half + 1):
            put(canvas, x, y, colour)
    put(canvas, x0, bottom, colour)


def put(canvas, x, y, colour):
    if 0 <= y < len(canvas) and 0 <= x < len(canvas[0]) and colour is not None:
        canvas[y][x] = colour


def fill_below(canvas, tops, colour):
    for x, top in enumerate(tops):
        for y in range(max(0, top), len(canvas)):
            canvas[y][x] = colour


def scene_art(kind, time, width, height, camp_at=(4, 5)):
    """camp_at: where the camp's tent stands, as a fraction of the width."""
    import random
    c = {k: (rgb(v) + (255,) if v else None) for k, v in SCENE_COLOURS[time].items()}
    rng = random.Random(f"{kind}-{width}")
    canvas = [[(0, 0, 0, 0)] * width for _ in range(height)]
    if c["star"]:
        for _ in range(width // 12):
            put(canvas, rng.randrange(width), rng.randrange(height // 2), c["star"])
    fill_below(canvas, hills(width, height * 62 // 100, height * 22 // 100, width / 40, 0.7), c["far"])
    fill_below(canvas, hills(width, height * 80 // 100, height * 14 // 100, width / 23, 2.1), c["near"])
    if kind == "lake":
        top = height * 84 // 100
        for y in range(top, height):
            for x in range(width):
                canvas[y][x] = c["water"]
        for _ in range(width // 10):
            x, y = rng.randrange(width - 6), rng.randrange(top + 1, height)
            for dx in range(rng.randrange(2, 6)):
                put(canvas, x + dx, y, c["shine"])
        for x in range(0, width, 7):
            if rng.random() < 0.5:
                pine(canvas, x, top - 1, rng.randrange(height // 6, height // 3), c["tree"])
    else:
        fill_below(canvas, [height - max(2, height // 12)] * width, c["ground"])
        step = 5 if kind == "forest" else 19
        for x in range(2, width, step):
            if kind == "forest" or rng.random() < 0.55:
                tall = rng.randrange(height // 4, height * 3 // 5 if kind == "forest" else height // 2)
                pine(canvas, x + rng.randrange(-2, 3), height - 2, tall, c["tree"])
    if kind == "camp":
        # A tent and its fire, near the right where the art is anchored to the right.
        tx, ground = width * camp_at[0] // camp_at[1], height - max(2, height // 12)
        size = max(6, height * 2 // 5)
        for dy in range(size):
            for dx in range(-dy, dy + 1):
                put(canvas, tx + dx, ground - size + dy, c["tent"] if dx < 0 else c["tent_shade"])
        for dy in range(size // 2):
            put(canvas, tx, ground - dy - 1, c["tree"])
        fx = tx + size + 4
        flame = max(3, height // 8)
        for dy in range(flame):
            for dx in range(-(flame - dy) // 2, (flame - dy) // 2 + 1):
                put(canvas, fx + dx, ground - 1 - dy, c["fire_core"] if abs(dx) < 1 and dy < flame - 1 else c["fire"])
        for dx in range(-flame // 2 - 1, flame // 2 + 2):
            put(canvas, fx + dx, ground, c["glow"])
    return canvas


# The plain sky behind the calendar's folding header when a scene has no band (44 art pixels
# high, stars at night, a glow low down at dawn), and the low ridge of each scene that stays when
# the header folds (18 high, transparent above the hills). 130 art pixels wide, as the header
# scales them.
SKY_COLOURS = {"night": ("0B0D1A", "1E2650", "C9D6FF"), "dawn": ("8FB0FF", "FAD2BE", None)}


def sky_art(time, width, height):
    import random
    top, bottom, star = (rgb(c) if c else None for c in SKY_COLOURS[time])
    rng = random.Random(f"sky-{time}")
    canvas = []
    for y in range(height):
        # Bands of four rows, so that the gradient stays pixel art.
        f = (y // 4) * 4 / (height - 1)
        canvas.append([tuple(round(a + (b - a) * f) for a, b in zip(top, bottom)) + (255,)] * width)
    canvas = [list(row) for row in canvas]
    if star:
        for _ in range(width // 8):
            put(canvas, rng.randrange(width), rng.randrange(height * 2 // 3), star + (255,))
    return canvas


def ridge_art(kind, time, width, height):
    c = {k: (rgb(v) + (255,) if v else None) for k, v in SCENE_COLOURS[time].items()}
    canvas = [[(0, 0, 0, 0)] * width for _ in range(height)]
    fill_below(canvas, hills(width, height * 55 // 100, height * 30 // 100, width / 18, 1.3), c["far"])
    fill_below(canvas, hills(width, height * 85 // 100, height * 20 // 100, width / 11, 0.4), c["near"])
    if kind == "lake":
        for y in range(height - 3, height):
            for x in range(width):
                canvas[y][x] = c["water"]
    elif kind == "forest":
        for x in range(3, width, 6):
            pine(canvas, x, height - 1, height // 2, c["tree"])
    else:
        tx = width * 4 // 5
        for dy in range(6):
            for dx in range(-dy, dy + 1):
                put(canvas, tx + dx, height - 7 + dy, c["tent"] if dx < 0 else c["tent_shade"])
    return canvas


# The header picture of a scene: one art unit (130 × 100), the scene along the bottom 56 rows
# under open sky, its camp in the middle, since views centre it and cut its sides.
def header_art(kind, time, width, height):
    scene = scene_art(kind, time, width, 56, camp_at=(1, 2))
    return [[(0, 0, 0, 0)] * width for _ in range(height - len(scene))] + scene


def scenes():
    for kind in ("camp", "lake", "forest"):
        for time in ("night", "dawn"):
            write_png(OUT / "pixel" / f"wide_{kind}_{time}.png", 640, 50, scene_art(kind, time, 640, 50))
            write_png(OUT / "pixel" / f"ridge_{kind}_{time}.png", 130, 18, ridge_art(kind, time, 130, 18))
            write_png(OUT / "pixel" / f"hz_{kind}_{time}.png", 130, 100, header_art(kind, time, 130, 100))
    for time in ("night", "dawn"):
        write_png(OUT / "pixel" / f"band_camp_{time}.png", 160, 32, scene_art("camp", time, 160, 32))
        write_png(OUT / "pixel" / f"sky_{time}.png", 130, 44, sky_art(time, 130, 44))


# --- world art ---------------------------------------------------------------------------------
# The world map's sprites share one palette: the drawing characters above plus the world's own
# below. Its entry names, in order, are "palette.json"; the ramp lists the same colours in the same
# order in row 0 and, under each, the colour one step down towards night in row 1, so the map can
# dim any pixel by one step and find a palette entry by its column. "v" (the water's shine) and "u"
# (the glow of fireflies and lamps) are the entries the map lets shimmer; "l" and "L", the light
# orb's core and halo, are drawn nowhere else.

WORLD_COLOURS = {
    "d": "2F5A3A",  # grass dark
    "e": "467A4A",  # grass
    "E": "6A9E5C",  # grass light
    "G": "8DB85E",  # young leaf
    "p": "E07A9E",  # flower pink
    "P": "F2DE72",  # flower yellow
    "t": "1E3A2C",  # pine dark
    "T": "2F5C40",  # pine
    "j": "767A8C",  # stone
    "J": "A4A8B6",  # stone light
    "Z": "4E4A5C",  # stone dark
    "x": "C8AE7A",  # sand
    "X": "9E8558",  # sand shade
    "b": "24487F",  # water deep
    "B": "3565A8",  # water
    "z": "5C8FC4",  # shallow water
    "v": "A8D4FF",  # water shine (shimmers)
    "q": "8E6E4C",  # path
    "Q": "B08C62",  # path light
    "u": "FFF3A0",  # glow (shimmers)
    "l": "DFFFF6",  # light orb core, used by "light_orb" only
    "L": "7FE8D0",  # light orb halo, used by "light_orb" only
    "O": "D8742C",  # fox
    "Y": "F4DDB4",  # fox cream
    "1": "39426E",  # fog dark
    "2": "525D8C",  # fog
    "3": "6E79A8",  # fog light
    "i": "6FD6E0",  # crystal
    "I": "F1EEF6",  # pearl
    "V": "8E74D6",  # violet
    "H": "C6B6E6",  # moth wing
    "A": "E6D4A2",  # parchment
    "N": "7C3846",  # roof
    "D": "521F30",  # roof dark
    "M": "3B2A24",  # doorway
}
WORLD_PALETTE = {k: v for k, v in PALETTE.items() if v is not None}
WORLD_PALETTE.update(WORLD_COLOURS)


def night_step(hex_text):
    """One step down the ramp: darker, and bluer the brighter it was."""
    r, g, b = rgb(hex_text)
    return (round(r * 0.42), round(g * 0.46), min(255, round(b * 0.58 + 14)))


def art(text, width, height):
    """A text drawing, rows padded with "." to the width and missing rows added on top (sprites
    stand on their bottom edge)."""
    rows = text.strip("\n").split("\n")
    assert len(rows) <= height and all(len(r) <= width for r in rows), (width, height, rows)
    rows = ["." * width] * (height - len(rows)) + [r.ljust(width, ".") for r in rows]
    for r in rows:
        assert all(ch == "." or ch in WORLD_PALETTE for ch in r), r
    return rows


def mirrored(rows):
    return [r[::-1] for r in rows]


def recoloured(text, swaps):
    return text.translate(str.maketrans(swaps))


# Ground tiles, 16 x 16, one per letter of the region rows.
GRASS = """
eeeeeeeeeeeeeeee
eeeeEeeeeeeeeeee
eeeEeeeeeeedeeee
eeeeeeeeeeddeeee
eeeeeeeeeeeeeeee
edeeeeeeeeeeeEee
ddeeeeeEeeeeEeee
eeeeeeEeeeeeeeee
eeeeeeeeeeeeeeee
eeeeeeeeedeeeeee
eeeEeeeeddeeeeee
eeEeeeeeeeeeeeee
eeeeeeeeeeeeeede
eeeeeeEeeeeeeedd
eeeeeEeeeeeeeeee
eeeeeeeeeeeeeeee
"""

GRASS_FLOWERS = """
eeeeeeeeeeeeeeee
eeeePeeeeeeeeeee
eeePuPeeeeedeeee
eeeePeeeeeddeeee
eeeeGeeeeeeepeee
edeeeeeeeeeppped
ddeeeeeEeeeeped.
eeeeeeEeeeeeGeee
eeeeeeeeeeeeeeee
epeeeeeeedeeeeee
pPpEeeeeddeeePee
epEeeeeeeeeePuPe
eGeeeeeeeeeeePde
eeeeeeEeeeeeeGdd
eeeeeEeeeeeeeeee
eeeeeeeeeeeeeeee
""".replace("d.", "de")

FOREST_THIN = """
eeeeeeeTeeeeeeee
eeeeeeTTTeeeeeee
eeeeeTTtTTeeeeee
eeeeTTtTTtTeeeee
eeeTTtTTtTTTeeee
eeeeeeMMeeeeeTee
eeeeeeMMeeeeTTTe
eTeeedddeeeTTtTT
TTTeeeeeeeTTtTTt
TtTTeeeeeeeeMMee
TTtTTeeeeeeeMMee
eeMMeeeeeeedddee
eeMMeeeEeeeeeeee
eddddeeeeeeeeeee
eeeeeeeeeeEeeeee
eeeeeeeeeeeeeeee
"""

STONE_GROUND = """
jjjjjjjjJjjjjjjj
jjJjjjjjjjjjkjjj
jjjjjkjjjjjjkkjj
jjjjkkjjjjjjjjjj
jjjjjjjjjJjjjjjj
jkjjjjjjjjjjjjjJ
jkkjjjjjjjjjjjjj
jjjjjjJjjjjkjjjj
jjjjjjjjjjkkjjjj
jjjJjjjjjjjjjjjj
jjjjjjjjjjjjjjJj
jjjjjjkjjjjjjjjj
jjjjjkkjjjjJjjjj
jJjjjjjjjjjjjjjj
jjjjjjjjjjjjjkjj
jjjjjjjjjjjjjjjj
"""

SHOAL = """
zzzzzzzzzzzzzzzz
zzzvzzzzzzzzzzzz
zzzzzzzzzxxxzzzz
zzzzzzzzxxxxxzzz
zzzzzzzzzxxXzzzz
zzxxzzzzzzzzzzzz
zxxxxzzzzzzzzvzz
zzxXzzzzzzzzzzzz
zzzzzzzzzzzzzzzz
zzzzzzvzzzzzzzzz
zzzzzzzzzzzxxzzz
zzzzzzzzzzxxxxzz
zzzzxxzzzzzxXzzz
zzzxxxxzzzzzzzzz
zzzzzzzzzzzzzvzz
zzzzzzzzzzzzzzzz
"""

WATER = """
BBBBBBBBBBBBBBBB
BBBBBBBBBBBBBBBB
BBBvvBBBBBBBBBBB
BBBBBBBBBBBbbBBB
BBBBBBBBBBBBBBBB
BbbBBBBBBBBBBBBB
BBBBBBBBBvvvBBBB
BBBBBBBBBBBBBBBB
BBBBBBbbBBBBBBBB
BBBBBBBBBBBBBBBB
BBBBBBBBBBBBBBvB
BvvBBBBBBBBBBBBB
BBBBBBBBbbBBBBBB
BBBBBBBBBBBBBBBB
BBBBBBBBBBBBvvBB
BBBBBBBBBBBBBBBB
"""

# The bank above the river: grass, then sand down to the water's edge.
SHORE = """
eeeeeeeeeeeeeeee
eeeEeeeeeeeeeEee
eeeeeeeedeeeeeee
eedeeeeeeeeeeeee
deeeedeeeeedeeed
xdxxxxdxxxxxdxxx
xxxxxxxxxxxxxxxx
xxxXxxxxxxxxxxxx
xxxxxxxxxxXxxxxx
xxxxxxxxxxxxxxxx
xXxxxxxxxxxxxXxx
xxxxxxxXxxxxxxxx
XXXXXXXXXXXXXXXX
zzzzXXzzzzzzXXzz
zzzzzzzzzzzzzzzz
zzzzzzzzzzzzzzzz
"""

# The bank below the river.
SHORE_BOTTOM = """
zzzzzzzzzzzzzzzz
zzzvzzzzzzzzzzzz
XXzzzzXXXzzzzzXX
XXXXXXXXXXXXXXXX
xxxxxxxxxxxxxxxx
xxxxxXxxxxxxxxxx
xxxxxxxxxxxxXxxx
xxXxxxxxxxxxxxxx
xxxxxxxxxxxxxxxx
xxxxxxxxXxxxxxxx
dxxxdxxxxxdxxxxx
eeeeeeeedeeeeeed
eedeeeeeeeeeeeee
eeeeeeeeeeeeEeee
eEeeeeeeeeeeeeee
eeeeeeeeeeeeeeee
"""

# The path runs between two rows: its upper edge, then its lower edge.
PATH_EDGE_TOP = """
eeeeeeeeeeeeeeee
eeEeeeeeeeeeEeee
eeeeeedeeeeeeeee
eeeeeeeeeeeeeeed
eeedeeeeeEeeeeee
eeeeeeeeeeeeeeee
eeeeeeeeeeeeeeee
dedddeedddddeddd
QqqqQqqqqqqQqqqq
qqqqqqqqqqqqqqqq
qqqQqqqqqqqqqqQq
qqqqqqqqqQqqqqqq
qqqqqqqqqqqqqqqq
qQqqqqqqqqqqqqqq
qqqqqqQqqqqqqqqq
qqqqqqqqqqqqqqqq
"""

PATH_EDGE_BOTTOM = """
qqqqqqqqqqqqqqqq
qqqqQqqqqqqqqqqq
qqqqqqqqqqqQqqqq
qqqqqqqqqqqqqqqq
qqQqqqqqqqqqqqqq
qqqqqqqqqqqqqQqq
qqqqqqqqqqqqqqqq
qqqqqQqqqqqqqqqq
dddedddddeddddde
eeeeeeeeeeeeeeee
eeeeEeeeeeeeeeee
eeeeeeeeeeedeeee
eedeeeeeeeeeeeee
eeeeeeeeeEeeeeee
eeeeeeeeeeeeeeee
eeeeeeeeeeeeeeee
"""

GROUND = {
    "forest_thin": FOREST_THIN, "stone_ground": STONE_GROUND, "shoal": SHOAL, "grass": GRASS,
    "grass_flowers": GRASS_FLOWERS, "shore": SHORE, "water": WATER, "shore_bottom": SHORE_BOTTOM,
    "path_edge_top": PATH_EDGE_TOP, "path_edge_bottom": PATH_EDGE_BOTTOM,
}

# The side edges, laid over the first and last column: dark pines closing the valley, and reeds
# and rocks where the river leaves it. Drawn for the left side; the right is the mirror.
EDGE_FOREST_LEFT = """
tTt.............
tTTt............
TtTTt...........
tTtTt...........
tttTTt..........
tTttT...........
TtTt............
tTTt............
tTtTt...........
ttTTTt..........
tTtTTt..........
TttT............
tTt.............
tTTt............
TtTTt...........
tTtt............
"""

EDGE_WATER_LEFT = """
kj..............
kJj.............
kjj..G..........
kj...G.G........
kjJ..e.G........
Zkj..e.e........
kkj.............
kjJ.............
kj..............
Zkj.............
kkjJ....G.......
kjj...G.G.......
kj....e.e.......
kJj.............
kj..............
kkj.............
"""

# Crossings, each over one tile of the river.
BRIDGE = """
owoooooooooooowo
oWwWwWwWwWwWwWWo
owwwwwwwwwwwwwwo
oWWWWWWWWWWWWWWo
owwwwwwwwwwwwwwo
oWWWWWWWWWWWWWWo
owwwwwwwwwwwwwwo
oWWWWWWWWWWWWWWo
owwwwwwwwwwwwwwo
oWWWWWWWWWWWWWWo
owwwwwwwwwwwwwwo
oWWWWWWWWWWWWWWo
owwwwwwwwwwwwwwo
oWwWwWwWwWwWwWWo
owoooooooooooowo
.o............o.
"""

ROPE_BRIDGE = """
.w............w.
.W.q.q.q.q.q.qW.
.WWWWWWWWWWWWWW.
.wq..........qw.
.WWWWWWWWWWWWWW.
.wq..........qw.
.WWWWWWWWWWWWWW.
.wq..........qw.
.WWWWWWWWWWWWWW.
.wq..........qw.
.WWWWWWWWWWWWWW.
.wq..........qw.
.WWWWWWWWWWWWWW.
.W.q.q.q.q.q.qW.
.w............w.
.w............w.
"""

FERRY = """
........o.......
.......ogo......
.......oFo......
........W.......
........W.......
..ooooooWooooo..
.oWWWWWWWWWWWWo.
.owwwwwwwwwwwwo.
.oWWWWWWWWWWWWo.
.owwwwwwwwwwwwo.
.oWWWWWWWWWWWWo.
.owwwwwwwwwwwwo.
..oooooooooooo..
...vv......vv...
................
................
"""

# Scenery.
TREE = """
..........tt............
........ttTTtt..........
.......tTTTTTTt.........
......tTTGTTTTTt........
.....tTTGTTTTTTTt.......
.....tTTTTTTtTTTt.......
....tTTTTTTTTtTTTt......
....tTGTTTTTTTTTTt......
...tTTGTTTTTTTtTTTt.....
...tTTTTTTTTTTTtTTt.....
..tTTTTTTTtTTTTTTTTt....
..tTTGTTTTTttTTTTTTt....
.tTTTGTTTTTTTTTTTtTTt...
.tTTTTTTTTTTTTTTTtTTt...
tTTTTTTtTTTTTTTTTTTTTt..
tttTTTTTttTTTTTTTTTttt..
..ttttTTTTTTTTTTtttt....
......tttttttttt........
..........MM............
..........Mw............
..........Mw............
..........Mw............
.........dMwd...........
........ddddd...........
"""

BUSH = """
....dddd......
..ddeEeedd....
.deeEeeeeedd..
deeGeeeEeeeed.
deeeeeepeeeed.
ddeeeeeeeeeedd
.ddddddddddd..
"""

ROCK = """
....kkkk....
..kkjjJjkk..
.kjjJJjjjjk.
kjjjjjjjjjZk
kZjjjjjjjZZk
.kZZZZZZZZk.
"""

LOG = """
.oooooooooooooo.
oWwwwwwwwwwwwqQo
oWwWwwwwwwwwwQqo
oWwwwwwwwwwwwqQo
.oooooooooooooo.
.G...........e..
"""

CAMPFIRE_1 = changed(CAMPFIRE_0, {
    1: "........F.......",
    2: ".......fFf......",
    3: "...f...fFf......",
    4: "...f.yffFfy.....",
    5: "....yyfFFfyy....",
    8: "...yfffFFFffy...",
})

FIREFLY = """
.u.
uFu
.u.
"""

LIGHT_ORB = """
....LLLL....
..LLLLLLLL..
.LLLllllLLL.
.LLllllllLL.
LLllllllllLL
LLllllllllLL
LLllllllllLL
LLllllllllLL
.LLllllllLL.
.LLLllllLLL.
..LLLLLLLL..
....LLLL....
"""

FOG_SPRITE = """
................
......2222......
....22333322....
...2333333332...
..233333333332..
.22333332333322.
.23333322223332.
2233332222222332
2333222222222232
2322222122222222
2222221112222222
.22222111122222.
.12222211122221.
..112222222211..
....11111111....
................
"""

LANTERN_POST_CAMP = """
......kkkk......
.....kgggFk.....
.....kgFFgk.....
.....kguFgk.....
.....kggggk.....
......kkkk......
.......ww.......
.......Ww.......
.......Ww.......
.......Ww.......
.......Ww.......
.......Ww.......
.......Ww.......
.......Ww.......
.......Ww.......
.......Ww.......
.......Ww.......
......oWwo......
.....oWWwwo.....
....ooooooooo...
"""

# The lantern fox, wagging its glowing tail.
FOX_WAG = """
...................u....
..........o.o.....uFu...
.........oOoOo.....Ou...
........oOOOOOo...OYO...
.......oOnOOnOo...OYO...
......oYOOOOOOOo.OYO....
......oYYnOOOOOOoOO.....
.......oYYYOOOOOOOO.....
........oooYOOOOOOo.....
...........oOOOOOOo.....
...........oOoooOOo.....
...........oOo..oOo.....
...........ono..ono.....
"""

# Finds, one sprite for each kind, drawn in the middle of a tile.
ITEMS = {
    "item_scroll": """
................
................
....ooooooooo...
...oAAAAAAAAAo..
...oXAAAAAAAXo..
....oAqqqqqAo...
....oAAAAAAAo...
....oAqqqqAAo...
....oAAAAAAAo...
....oAqqqqqAo...
...oXAAAAAAAXo..
...oAAAAAAAAAo..
....ooooooooo...
................
................
""",
    "item_chest": """
................
................
................
....oooooooo....
...oWWWWWWWWo...
..oWwwwwwwwwWo..
..owwwwwwwwwwo..
..ooooooPPoooo..
..owwwwwPPwwwo..
..owwwwwwwwwwo..
..oWwwwwwwwwWo..
..oooooooooooo..
................
................
""",
    "item_mushroom": """
................
................
.....oooooo.....
...ooNNNNNNoo...
..oNNINNNNINNo..
..oNNNNNNNNNNo..
.oNNNNNINNNNNNo.
.ooooooooooooo..
.....oAAAAo.....
.....oAAAAo.....
.....oAAXAo.....
....eoAAAAoe....
...eeeooooeee...
................
""",
    "item_flower": """
................
................
......p.p.......
.....ppPpp......
....ppPuPpp.....
.....ppPpp......
......p.p.......
.......e........
.....G.e........
....GGee..G.....
......e..GG.....
......e.e.......
.....eeee.......
................
""",
    "item_crystal": """
................
.......o........
......oio.......
.....oiIio......
.....oiiVo......
....oiiIiVo.....
....oiiiiVo..o..
....oiiIiVo.oio.
...oiiiiiVVooiVo
...oiiiiiiVoiiVo
....ooooooooooo.
................
""",
    "item_feather": """
................
................
............oo..
...........oAo..
..........oAAo..
.........oAHAo..
........oAHAo...
.......oAHAAo...
......oAHAAo....
.....oAHAAo.....
.....oHAAo......
....oAAoo.......
...oWoo.........
..oWo...........
..oo............
................
""",
    "item_leaf": """
................
................
.........oo.....
.......ooGGo....
......oGGGGGo...
.....oGGeGGGo...
....oGGeGGGGo...
....oGeGGGGo....
...oGeGGGGGo....
...oeGGGGGo.....
...oeGGGoo......
..oeoooo........
..oo............
................
""",
    "item_pearl": """
................
................
................
...oooo..oooo...
..oJjjjooJjjjo..
..ojjjjjjjjjjo..
...ojjjoooojjo..
...ojjoIIIojo...
...ojoIIIIIoo...
....ooIIIvIo....
......oIIIo.....
.......ooo......
................
""",
    "item_moth": """
................
................
................
...oo......oo...
..oHHo....oHHo..
.oHHVHo..oHVHHo.
.oHVVHHooHHVVHo.
..oHHHHoMoHHHHo.
...oHHHoMoHHHo..
...oHHVoMoVHHo..
....oHHooooHHo..
.....oo....oo...
................
................
""",
}
for _name in ITEMS:
    ITEMS[_name] = (ITEMS[_name], 16, 16)

# The landmarks of the six regions, by id, standing on their tile. "tree" is the scenery's tree.
LANDMARKS = {
    "pillar": ("""
.....ouuo.......
....ouFFuo......
.....oggo.......
....oooooo......
....kJJjjk......
.....kJjk.......
.....kJjk.......
.....kjjk.......
.....kJjk.......
.....kJZk.......
.....kjjk.......
.....kJjk.......
.....kjZk.......
.....kJjk.......
.....kjjk.......
....kJjjZk......
...kkkkkkkk.....
..dZZZZZZZZd....
""", 16, 24),
    "ruin": ("""
..kk............
.kJjk.....kk....
.kjjk....kJjk...
.kjjkk...kjjk...
.kJjJjk..kjjkk..
.kjjjjk.kjjjJk..
.kjZjjkkkjjjjk..
.kjjjjjjjjjZjk..
.kkkkkkkkkkkkkk.
dZZZZZZZZZZZZZZd
""", 16, 16),
    "standing_stone": ("""
......kk........
.....kJjk.......
.....kJjjk......
....kJjjjk......
....kJjjjk......
....kJjGjk......
....kjjGjk......
....kjjjjk......
....kJjjjZk.....
....kjjjjZk.....
...kJjjjjZk.....
...kjjjjjZk.....
..dkkkkkkkkd....
..ddddddddddd...
""", 16, 20),
    "well": ("""
....oNNNNNNo....
...oNNNNNNNNo...
..oDDDDDDDDDDo..
....w......w....
....w..oo..w....
....w..Ww..w....
....w..gg..w....
..kkkkkkkkkkkk..
.kJjjJjjJjjJjjk.
.kjjjjjjjjjjjjk.
.kjJjjjJjjjjJjk.
.kkkkkkkkkkkkkk.
..ddd......ddd..
""", 16, 20),
    "mist_gate": ("""
.oNNNNNNNNNNNNo.
oDDDDDDDDDDDDDDo
..ow........wo..
..oNNNNNNNNNNo..
..ow..3223..wo..
..ow.323323.wo..
..ow.2332332wo..
..ow..23332.wo..
..ow.3233223wo..
..ow..32232.wo..
..ow........wo..
..ow........wo..
.oow........woo.
.dddd......dddd.
""", 16, 20),
    "hollow_oak": ("""
......ttttt.....
....ttTTTTTtt...
...tTTGTTTTTTt..
..tTTGTTTTtTTTt.
..tTTTTTTTTtTTt.
.tTTTTTtTTTTTTTt
.tTTGTTTTTTTTtTt
..ttTTTTTTTTTtt.
....ttwwWwwtt...
......wWWwWw....
......wMMMww....
......wMMMWw....
......wMMMww....
.....wwWwwWww...
....ddwwWWwwdd..
""", 16, 24),
    "fox_stone": ("""
....k..k........
...kJkkJk.......
...kJjjJk.......
...kjZjZk.......
...kjjjjjk......
....kjjjjk......
...kjjjjjjkk....
..kJjjjjjjjk.kk.
..kJjjjjjjjkkJk.
..kjjjjjjjjjjjk.
..kZjjjZjjjjZk..
..kkkkkkkkkkk...
.dddddddddddd...
""", 16, 16),
    "moon_gate": ("""
....kkkkkkkk....
..kkJJjjjjjjkk..
.kJjkk....kkjjk.
.kJk........kjk.
kJk..........kjk
kjk..........kjk
kJk....u.....kjk
kjk...uIu....kjk
kJk....u.....kjk
kjk..........kjk
kJk..........kZk
kjk..........kZk
kkkk........kkkk
dddd........dddd
""", 16, 20),
    "ferry_hut": ("""
......oo........
....ooNNoo......
..ooNNNNNNoo....
.oNNNNNNNNNNo...
oDDDDDDDDDDDDo..
.oWwwwwwwwwWo...
.owwMMwwwgwwo...
.owwMMwwwwwwo...
.oWwMMwwwwwWo...
.oooooooooooo...
.w..........w...
.w..........w...
""", 16, 16),
    "sunken_bell": ("""
.......oo.......
......oyyo......
....ooyyyyoo....
....oyyFyyyo....
...oyyFyyyyyo...
...oyyyyyyyyo...
..oyyyyyyyyyyo..
..oooooooooooo..
.zzzzzzoozzzzzz.
zzvzzzzzzzzzvzzz
.zzzzzvzzzzzzzz.
""", 16, 16),
    "wind_gate": ("""
.r..........r...
.rr.........rr..
.rRr........rRr.
.w............w.
oNNNNNNNNNNNNNNo
.oDDDDDDDDDDDDo.
..w..........w..
..w..........w..
..w..........w..
..w..........w..
..w..........w..
..W..........W..
.kkk........kkk.
dddd........dddd
""", 16, 20),
    "cairn_crown": ("""
......kkk.......
.....kJjjk......
.....kkkkk......
....kJjjjZk.....
....kkkkkkk.....
...kJjjjjjjk....
...kkkkkkkkk....
..kJjjjjjjjjk...
..kjjjjZjjjjZk..
..kkkkkkkkkkkk..
.dddddddddddddd.
""", 16, 16),
    "prayer_stones": ("""
...r...P...p....
..rw..Pw..pw....
...w...w...w....
...w...w...w....
..kkk..kkk.kkk..
.kJjjkkJjkkJjjk.
.kjjjkkjjkkjjjk.
.kkkkkkkkkkkkkk.
.dddddddddddddd.
""", 16, 16),
    "lantern_arch": ("""
..oooooooooooo..
.oNNNNNNNNNNNNo.
oDDDDDDDDDDDDDDo
.ow.y......y.wo.
.ow.ru.....ru.wo
.ow.yy.....yy.wo
.ow..........wo.
.ow..........wo.
.ow..........wo.
.ow..........wo.
.ow..........wo.
.ow..........wo.
dddd........dddd
""", 16, 20),
    "old_mill": ("""
.w.........w....
..w.......w.....
...w.....w......
....w...w.......
.....wow........
.....owo........
....w.ow.w......
...w.oNNo.w.....
..w.oNNNNo.w....
.w.oDDDDDDo.w...
...oWwwwwwo.....
...owwMMwwo.....
...oWwMMwWo.....
...oooooooo.....
..dddddddddd....
""", 16, 20),
    "float_pier": ("""
............k...
...........kgk..
...........kuk..
............w...
............w...
............w...
oooooooooooooo..
WWWWWWWWWWWWWWo.
wwwwwwwwwwwwwwo.
o.o..o..o..o.o..
w.w..w..w..w.w..
zzzzzzzzzzzzzzzz
zvzzzzzzzzvzzzzz
""", 16, 16),
    "citadel_gate": ("""
kk.kk.kk.kk.kk.k
kjjJjjjjjjjJjjjk
kJjjjjjjjjjjjjjk
kjjjjkkkkkkjjjjk
kjjjkMMMMMMkjjjk
kJjkMMMMMMMMkjJk
kjjkMMMMMMMMkjjk
kjjkMMMwwMMMkjjk
kjJkMMMwwMMMkjjk
kjjkMMMMMMMMkJjk
kjjkMMMMMMMMkjjk
kkkkMMMMMMMMkkkk
dddd........dddd
""", 16, 16),
    "broken_tower": ("""
.k..k...........
.kJ.kk..k.......
.kJjjk.kkk......
.kjjjkkJjk......
.kjjjjjjjk......
.kZjjjjjjk......
.kjjjjjjjk......
.kjjjMMjjk......
.kjjjMMjjk......
.kjjjjjjjk......
.kJjjjjjZk......
.kjjjjjjjk......
.kjjjjjjjk......
.kjjjjMjjk......
.kjjjjMjjk......
.kJjjjjjjk......
.kjjjjjjZk......
.kjjjjjjjk......
.kjjjMMjjk......
.kjjjMMjjk......
.kjjjjjjjk....k.
.kjJjjjjjk...kJk
kkkkkkkkkkk.kjjk
dddddddddddddddd
""", 16, 28),
    "stone_lion": ("""
....kkkk........
...kJjjjk.......
..kJjZjZjk......
..kjjjjjjk......
..kJjjnjjk......
...kjjjjk.......
..kkJjjjjkkk....
.kJjjjjjjjjjk...
.kjjjjjjjjjjjk..
.kjjkjjjjkjjjk..
.kjjkjjjjkjjk...
.kkkkkkkkkkkk...
kJjjjjjjjjjjjk..
kkkkkkkkkkkkkk..
""", 16, 20),
}

# The buildings, by id, in the sizes the map places them at: the lighthouse over its cliff and the
# observatory over two tiles stand at fixed heights, the rest on their site.
HALL = """
..........oooooooooooo..........
........ooNNNNNNNNNNNNoo........
......ooNNNNNNNNNNNNNNNNoo......
....ooNNNNNNNNNNNNNNNNNNNNoo....
..ooNNNNNNNNNNNNNNNNNNNNNNNNoo..
ooDDDDDDDDDDDDDDDDDDDDDDDDDDDDoo
..owwwwwwwwwwwwwwwwwwwwwwwwwwo..
..oWwwwwwwwwwwwwwwwwwwwwwwwwWo..
..oWwwoooowwwwwMMwwwwwoooowwWo..
..oWwwoggowwwwMMMMwwwwoggowwWo..
..oWwwoggowwwwMMMMwwwwoggowwWo..
..oWwwoooowwwwMMMMwwwwoooowwWo..
..oWwwwwwwwwwwMMMMwwwwwwwwwwWo..
..oWwwwwwwwwwwMMMMwwwwwwwwwwWo..
..oooooooooooooooooooooooooooo..
.kkkkkkkkkkkkkkkkkkkkkkkkkkkkkk.
"""

BUILDINGS = {
    "lighthouse": ("""
.....ouuuuo.....
....ouFFFFuo....
....ogFFFFgo....
...oooooooooo...
.....oNNNNo.....
.....oIIIIo.....
.....oIIrIo.....
.....orrrro.....
.....oIIIIo.....
.....oIIIIo.....
.....oIIIIo.....
.....orrrro.....
.....oIIIIo.....
.....oIMMIo.....
.....oIIIIo.....
.....orrrro.....
.....oIIIIo.....
.....oIIIIo.....
.....orrrro.....
.....oIIIIo.....
....orrrrrro....
....oIIIIIIo....
....oIIMMIIo....
....oIIMMIIo....
....orrrrrro....
....oIIIIIIo....
....oIIIIIIo....
...oIIIIIIIIo...
...orrrrrrrro...
...oIIIIIIIIo...
...oIIIMMIIIo...
...oIIIMMIIIo...
...oIIIMMIIIo...
..oooooooooooo..
..kJjjjJjjjjJk..
.kjjjjjjjjjjjjk.
.kJjjZjjjjJjjZk.
kjjjjjjjZjjjjjjk
kjZjjJjjjjjjZjjk
kkkkkkkkkkkkkkkk
""", 16, 40),
    "observatory": ("""
...........oooooooooo...........
.........ooJJJJJJJJJJoo.........
........oJJJJJJJJJJjjjjo........
.......oJJJJJJJJJJjjjjjjo.......
......oJJJJJJJMMMMjjjjjjjo......
......oJJJJJJMMiiMMjjjjjjo......
.....oJJJJJJJMMMMMMjjjjjjjo.....
.....ooooooooooooooooooooooo....
......okJjjjjjjjjjjjjjjjjko.....
......okjjjjjjjjjjjjjjjjjko.....
......okjjoooojjjjoooojjjko.....
......okjjoggojjjjoggojjjko.....
......okjjoooojjjjoooojjjko.....
......okjjjjjjjjjjjjjjjjjko.....
......okjjjjjjjMMjjjjjjjjko.....
......okJjjjjjMMMMjjjjjjjko.....
......okjjjjjjMMMMjjjjjjjko.....
....kkkkkkkkkkkkkkkkkkkkkkkkk...
...kJjjjjjjjjjjjjjjjjjjjjjjjjk..
..kkkkkkkkkkkkkkkkkkkkkkkkkkkkk.
""", 32, 32),
    "rest_camp": ("""
...........o............
..........oNo...........
.........oNNDo..........
........oNNNDDo.........
.......oNNNNDDDo........
......oNNNNMDDDDo.......
.....oNNNNMMMDDDDo......
....oNNNNNMMMDDDDDo.....
...oNNNNNNMMMDDDDDDo....
..oooooooooooooooooooo..
..ow...............kk...
.owwo.............kgFk..
.oWWo.............kuuk..
oooooo.............w....
""", 24, 20),
    "lantern_trees": ("""
......tttt......
....ttTTTTtt....
...tTTgTTTTTt...
..tTTTTTTTgTTt..
..tTgTTTTTTTTt..
.tTTTTTTTgTTTTt.
.tTTuTTTTTTTTTt.
..tTTTTTgTTTTt..
..ttTTTTTTTTtt..
....ttTTTTtt....
.......Mw.......
.......Mw.......
.......Mw.......
......dMwd......
.....ddddd......
""", 16, 24),
    "mist_shrine": (recoloured(HALL, {"N": "V", "D": "h"}).rstrip("\n") + """
..2..3.......................2..
""", 32, 28),
    "wind_chimes": ("""
......oooo......
....ooNNNNoo....
...oDDDDDDDDo...
....w.w..w.w....
....J.I..I.J....
....J.I..J.J....
....J....J......
....u.........u.
.......Ww.......
.......Ww.......
.......Ww.......
.......Ww.......
.......Ww.......
......oWwo......
.....ddddddd....
""", 16, 24),
    "ridge_hut": (recoloured(HALL, {"N": "w", "D": "M", "g": "y"}).replace("kkkk", "jJjk"), 32, 26),
    "paper_lanterns": ("""
..w..........w..
..wwwwwwwwwwwww.
..w.r...r...rw..
..wrrr.rRr.rrw..
..wrur.ryr.rur..
..w.r...r...rw..
..w..........w..
..w..........w..
..w..........w..
..w..........w..
..w..........w..
..W..........W..
.ddd........ddd.
""", 16, 24),
    "valley_hall": (HALL, 32, 28),
    "watch_lamps": ("""
.....kkkkkk.....
....kgggggFk....
....kguFFggk....
....kgggggFk....
.....kkkkkk.....
......kJjk......
......kJjk......
......kjjk......
......kJjk......
......kjZk......
......kJjk......
......kjjk......
.....kJjjjk.....
....kkkkkkkk....
...dZZZZZZZZd...
""", 16, 24),
    "citadel_hall": ("""
kk.kk.kk.kk.kk.kk.kk.kk.kk.kk.kk
kjjJjjjjjjjJjjjjjjjjjJjjjjjjJjjk
kJjjjjjjjjjjjjjjjjjjjjjjjjjjjjjk
kjjjoooojjjjjjjjjjjjjjjjoooojjjk
kjjjoggojjjjjjjjjjjjjjjjoggojjjk
kjjjoggojjjjjjjjjjjjjjjjoggojjjk
kJjjoooojjjjjkkkkkkjjjjjoooojjJk
kjjjjjjjjjjjkMMMMMMkjjjjjjjjjjjk
kjjjjjjjjjjkMMMMMMMMkjjjjjjjjjjk
kjjJjjjjjjjkMMMMMMMMkjjjjjjjJjjk
kjjjjjjjjjjkMMMMMMMMkjjjjjjjjjjk
kjjjjjZjjjjkMMMMMMMMkjjjjZjjjjjk
kJjjjjjjjjjkMMMMMMMMkjjjjjjjjjJk
kkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkk
""", 32, 30),
    "reed_lanterns": ("""
..e......u......
..e.....kgk..e..
..e.u....w...e..
..ekgk...w...e..
..e.w.e..w..ue..
..e.w.e..w.kgk..
.ee.w.e..w..w...
.eG.w.e..w..w.e.
.eG.w.eG.w..w.e.
zzzzzzzzzzzzzzzz
zvzzzzzzzzzzvzzz
""", 16, 22),
    "moon_pavilion": ("""
.............oooooo.............
..........oooNNNNNNooo..........
.......oooNNNNNNNNNNNNooo.......
....oooNNNNNNNNNNNNNNNNNNooo....
.ooDDDDDDDDDDDDDDDDDDDDDDDDDDoo.
....w..u......uIu......u..w.....
....w..y.......u.......y..w.....
....w.....................w.....
....w.....................w.....
....w.....................w.....
....w.....................w.....
....w.....................w.....
..kkkkkkkkkkkkkkkkkkkkkkkkkkkk..
.kJjjjjjJjjjjjjjjJjjjjjjjjjjJjk.
zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz
zzvzzzzzzzzzzzvzzzzzzzzzzvzzzzzz
""", 32, 28),
}

# The walker: the lamplighter of the scenes, his lantern kept where the map's light sits in every
# frame. Facing left, right and up only his face turns; walking, his legs take four steps.
FACES = {
    "down": {},
    "left": {13: ".......osnsnsso.Ww......"},
    "right": {13: ".......osssnsno.Ww......"},
    "up": {12: ".......ohhhhhho.Ww......", 13: ".......ohhhhhho.Ww......", 14: ".......ohhhhhho.Ww......",
           15: "........ohhhho..Ww......"},
}
STEPS = [
    {28: ".......owwo.ohhoWw......", 29: "......owwwo.owwoWw......", 30: ".......ooo..owwwWw......",
     31: ".............ooo........"},
    {},
    {28: ".......ohho.owwoWw......", 29: ".......owwo.owwwWw......", 30: "......owwwo..oooWw......",
     31: ".......ooo.............."},
    {},
]


def walker_frames():
    frames = {"lamplighter_idle_0": LAMPLIGHTER_0, "lamplighter_idle_1": LAMPLIGHTER_1}
    for facing in ("left", "right", "up"):
        frames[f"lamplighter_idle_{facing}"] = changed(LAMPLIGHTER_0, FACES[facing])
    for facing, face in FACES.items():
        for step, legs in enumerate(STEPS):
            body = LAMPLIGHTER_0 if step % 2 == 0 else LAMPLIGHTER_1
            frames[f"lamplighter_walk_{facing}_{step}"] = changed(body, {**face, **legs})
    return {name: (text, 24, 32) for name, text in frames.items()}


def world_sprites():
    """Every sprite by name: (rows of drawing characters)."""
    drawings = {name: (text, 16, 16) for name, text in GROUND.items()}
    drawings.update({
        "edge_forest_left": (EDGE_FOREST_LEFT, 16, 16), "edge_water_left": (EDGE_WATER_LEFT, 16, 16),
        "bridge": (BRIDGE, 16, 16), "rope_bridge": (ROPE_BRIDGE, 16, 16), "ferry": (FERRY, 16, 16),
        "tree": (TREE, 24, 24), "bush": (BUSH, 14, 7), "rock": (ROCK, 12, 6), "log": (LOG, 16, 6),
        "campfire_0": (CAMPFIRE_0, 16, 16), "campfire_1": (CAMPFIRE_1, 16, 16), "firefly": (FIREFLY, 3, 3),
        "light_orb": (LIGHT_ORB, 12, 12), "fog": (FOG_SPRITE, 16, 16),
        "lantern_post_camp": (LANTERN_POST_CAMP, 16, 20), "fox_wag": (FOX_WAG, 24, 13),
    })
    drawings.update(ITEMS)
    drawings.update(LANDMARKS)
    drawings.update({f"building_{name}": entry for name, entry in BUILDINGS.items()})
    drawings.update(walker_frames())
    sprites = {name: art(text, w, h) for name, (text, w, h) in drawings.items()}
    for side in ("forest", "water"):
        sprites[f"edge_{side}_right"] = mirrored(sprites[f"edge_{side}_left"])
    return sprites


def pack(sprites, width):
    """Shelf packing, tallest first (then by name), one transparent pixel between sprites so that
    no sampling at a sprite's border reaches its neighbour. Gives {name: (x, y, w, h)}, height."""
    order = sorted(sprites, key=lambda n: (-len(sprites[n]), -len(sprites[n][0]), n))
    rects, x, y, shelf = {}, 1, 1, 0
    for name in order:
        h, w = len(sprites[name]), len(sprites[name][0])
        if x + w + 1 > width:
            x, y, shelf = 1, y + shelf + 1, 0
        rects[name] = (x, y, w, h)
        x += w + 1
        shelf = max(shelf, h)
    return rects, y + shelf + 1


# The fog over unexplored land: a soft, seamless 16 x 16 tile in the three fog colours, so that it
# repeats edge to edge as it drifts.
FOG_TILE = """
2222332222222221
2223333222222211
2233333322222211
2233333322222221
2223333222112222
2222222221111222
1222222221111222
1122222222112222
1122333222222222
2223333322222222
2233333332222222
2223333322221112
2222332222211112
2222222222211122
1222222222222222
1122222222222211
"""


def world():
    sprites = world_sprites()
    names = list(WORLD_PALETTE)
    colour = {k: rgb(v) + (255,) for k, v in WORLD_PALETTE.items()}
    clear = (0, 0, 0, 0)
    rects, height = pack(sprites, 256)
    canvas = [[clear] * 256 for _ in range(height)]
    for name, (x0, y0, w, h) in rects.items():
        for dy, row in enumerate(sprites[name]):
            for dx, ch in enumerate(row):
                if ch != ".":
                    canvas[y0 + dy][x0 + dx] = colour[ch]
    folder = OUT / "world"
    write_png(folder / "atlas.png", 256, height, canvas)
    (folder / "atlas.json").write_text(
        json.dumps({n: list(rects[n]) for n in sorted(rects)}, indent=0, separators=(",", ":")) + "\n")
    (folder / "palette.json").write_text(json.dumps(names) + "\n")
    ramp = [[colour[k] for k in names], [night_step(WORLD_PALETTE[k]) + (255,) for k in names]]
    assert len({c for c in ramp[0]}) == len(names), "every palette colour is distinct"
    write_png(folder / "ramp.png", len(names), 2, ramp)
    write_png(folder / "fog.png", 16, 16, [[colour[ch] for ch in row] for row in art(FOG_TILE, 16, 16)])


def write_all():
    scenes()
    pixel_art("lamplighter_idle_0", LAMPLIGHTER_0, 24, 32)
    pixel_art("lamplighter_idle_1", LAMPLIGHTER_1, 24, 32)
    pixel_art("campfire_0", CAMPFIRE_0, 16, 16)
    for scale, suffix in ((1, ""), (2, "@2x")):
        pixel_art(f"MenuBarIcon{suffix}", MENU_BAR_ICON, 22, 22, folder="host", scale=scale)
    # The check mark of checked boxes: the same dark ink in both brightnesses.
    icon("check", 18, [(4.5, 9.5), (7.5, 12.5), (13.5, 5.5)], 2.2, "0B0D1A")
    # Chevrons of drop-down lists and spin boxes, in each palette's ink.
    for brightness, ink in (("light", "141833"), ("dark", "F5F7FF")):
        icon(f"chevron_down_{brightness}", 12, [(2.5, 4.5), (6, 8), (9.5, 4.5)], 1.6, ink)
        icon(f"chevron_up_{brightness}", 12, [(2.5, 7.5), (6, 4), (9.5, 7.5)], 1.6, ink)
    world()


def png_pixels(path):
    """The header and the unfiltered pixel rows of one of our PNGs (8-bit RGBA, filter 0): what
    the picture is, whatever the zlib that compressed it."""
    data = path.read_bytes()
    chunks, at = {}, 8
    while at < len(data):
        (length,) = struct.unpack(">I", data[at:at + 4])
        kind = data[at + 4:at + 8]
        chunks[kind] = chunks.get(kind, b"") + data[at + 8:at + 8 + length]
        at += 12 + length
    return chunks[b"IHDR"], zlib.decompress(chunks[b"IDAT"])


def check():
    """Writes every asset into a temporary folder and compares with the committed ones (pictures
    by their pixels, other files by their bytes). Exits 1 on a difference."""
    global OUT
    with tempfile.TemporaryDirectory() as folder:
        OUT = Path(folder)
        write_all()
        made = sorted(p.relative_to(OUT) for p in OUT.rglob("*") if p.is_file())
        faults = []
        for relative in made:
            ours, theirs = OUT / relative, HERE / relative
            if not theirs.exists():
                faults.append(f"{relative}: not committed")
            elif relative.suffix == ".png":
                if png_pixels(ours) != png_pixels(theirs):
                    faults.append(f"{relative}: differs from its drawing")
            elif ours.read_bytes() != theirs.read_bytes():
                faults.append(f"{relative}: differs from its drawing")
        for folder_name in {r.parts[0] for r in made}:
            for committed in (HERE / folder_name).rglob("*"):
                if committed.is_file() and committed.relative_to(HERE) not in made:
                    faults.append(f"{committed.relative_to(HERE)}: drawn by nothing")
    for fault in faults:
        print(fault)
    if faults:
        print("run python3 app/assets/make_assets.py after changing a drawing")
    return 1 if faults else 0


def main():
    global OUT
    if sys.argv[1:] == ["--check"]:
        sys.exit(check())
    if sys.argv[1:]:
        OUT = Path(sys.argv[1])
    write_all()


if __name__ == "__main__":
    main()
