#!/usr/bin/env python3
# Writes the application's small image assets from the drawings below (standard library only):
#   pixel/  pixel art, one colour per character, drawn at 1 art pixel per image pixel;
#   host/   the host program's tray icon, pixel art at 1x and 2x;
#   theme/  control icons (check mark, chevrons), drawn as strokes with 8x8 anti-aliasing, at
#           1x and 2x ("@2x") for high-density screens.
# Run it after changing a drawing: python3 app/assets/make_assets.py
import struct
import zlib
from pathlib import Path

HERE = Path(__file__).resolve().parent


def write_png(path, width, height, pixels):
    """pixels: rows of (r, g, b, a) tuples."""
    raw = b"".join(b"\x00" + bytes(c for px in row for c in px) for row in pixels)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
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


# The keeper's padlock badge: a cold steel shackle over a warm brass body with a keyhole. 12 x 14.
PADLOCK = """
....oooo....
...oKKKKo...
..oKkookKo..
..oKo..oKo..
..oKo..oKo..
..oKo..oKo..
.oooooooooo.
.oggggggffo.
.ogffnnfffo.
.ogffnnfffo.
.ogfffnfffo.
.ogfffnfffo.
.offffffffo.
..oooooooo..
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
    write_png(HERE / folder / f"{name}.png", width * scale, height * scale, pixels)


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
        stroke_icon(HERE / "theme" / f"{name}{suffix}.png", size, scale, points, width, colour)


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


def bg_camp_art(width, height):
    sky = sky_art("night", width, height)
    scene = scene_art("camp", "night", width, height * 3 // 5, camp_at=(3, 5))
    top = height - len(scene)
    for y, row in enumerate(scene):
        for x, colour in enumerate(row):
            if colour[3]:
                sky[top + y][x] = colour
    return sky


def scenes():
    for kind in ("camp", "lake", "forest"):
        for time in ("night", "dawn"):
            write_png(HERE / "pixel" / f"wide_{kind}_{time}.png", 640, 50, scene_art(kind, time, 640, 50))
            write_png(HERE / "pixel" / f"ridge_{kind}_{time}.png", 130, 18, ridge_art(kind, time, 130, 18))
            write_png(HERE / "pixel" / f"hz_{kind}_{time}.png", 130, 100, header_art(kind, time, 130, 100))
    for time in ("night", "dawn"):
        write_png(HERE / "pixel" / f"band_camp_{time}.png", 160, 32, scene_art("camp", time, 160, 32))
        write_png(HERE / "pixel" / f"sky_{time}.png", 130, 44, sky_art(time, 130, 44))
    # The first-run picture: the night camp under a sky of stars, its tent right of centre, since
    # the screen anchors it a little left of centre and cuts its sides.
    write_png(HERE / "pixel" / "bg_camp.png", 160, 120, bg_camp_art(160, 120))


def main():
    scenes()
    pixel_art("lamplighter_idle_0", LAMPLIGHTER_0, 24, 32)
    pixel_art("lamplighter_idle_1", LAMPLIGHTER_1, 24, 32)
    pixel_art("campfire_0", CAMPFIRE_0, 16, 16)
    pixel_art("padlock", PADLOCK, 12, 14)
    for scale, suffix in ((1, ""), (2, "@2x")):
        pixel_art(f"MenuBarIcon{suffix}", MENU_BAR_ICON, 22, 22, folder="host", scale=scale)
    # The check mark of checked boxes: the same dark ink in both brightnesses.
    icon("check", 18, [(4.5, 9.5), (7.5, 12.5), (13.5, 5.5)], 2.2, "0B0D1A")
    # Chevrons of drop-down lists and spin boxes, in each palette's ink.
    for brightness, ink in (("light", "141833"), ("dark", "F5F7FF")):
        icon(f"chevron_down_{brightness}", 12, [(2.5, 4.5), (6, 8), (9.5, 4.5)], 1.6, ink)
        icon(f"chevron_up_{brightness}", 12, [(2.5, 7.5), (6, 4), (9.5, 7.5)], 1.6, ink)


if __name__ == "__main__":
    main()
