#!/usr/bin/python3
"""Writes the pinned values of the world-life golden tests (daylife_test.cpp, keepsake_test.cpp,
wild_test.cpp) from a second, independent reading of the draws in plain Python, so that a
changed salt, draw or formula in the C++ shows as a failed pin:

  /usr/bin/python3 core/world/testdata/world_life_references.py

It needs only the parts of regions "one" and "two" that the draws read (copied from region.cpp;
region_test.cpp pins those tables by their fingerprints) and prints C++ initialisers.
"""
import datetime

M = (1 << 64) - 1
GAMMA = 0x9E3779B97F4A7C15
SPREAD = 0xD1B54A32D192ED03
SALT_TREES = 0xFFCD24A6D72BAFD2
SALT_LOOK = 0xCDECEDAD70D58D36
SALT_VISIT = 0x4544F751F0E763BC
SALT_FOX = 0xDCB28218FED9EB8E
KEEPSAKES = ["feather", "fallen_leaf", "wildflower", "river_pebble", "acorn", "clover", "mushroom_cap",
             "snail_shell"]


def mix(z):
    z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & M
    z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & M
    return z ^ (z >> 31)


def splitmix64(x):
    return mix((x + GAMMA) & M)


def fnv1a64(text):
    h = 0xCBF29CE484222325
    for b in text.encode():
        h = ((h ^ b) * 0x100000001B3) & M
    return h


def epoch(day):
    return (day - datetime.date(1970, 1, 1)).days & M


def region_seed(world_seed, region):
    return world_seed if region == "one" else splitmix64(world_seed ^ fnv1a64(region))


def block(cx, cy):
    return [(cx - 1 + i % 3, cy - 1 + i // 3) for i in range(9)]


ONE = dict(
    rows=["gggfggggggggggfg", "ggggggggfggggggg", "gfgggggggggggggf", "gggggggggfgggggg", "ggggfgggggggfggg",
          "gggggggggggggggg", "ssssssssssssssss", "wwwwwwwwwwwwwwww", "tttttttttttttttt", "ggggggfggggggggg",
          "gggggggggggggfgg", "gfgggggggggggggg", "eeeeeeeeeeeeeeee", "bbbbbbbbbbbbbbbb", "gggggfgggggggggg",
          "gggggggggfggggfg", "gggggggggggggggg", "gfgggggggggggggg", "gggggggfgggggggg", "gggggggggggggfgg",
          "ggggfggggggggggg", "gggggggggggfgggg", "gfgggggggggggggg", "ggggggggggggfggg", "gggggfgggggggggg",
          "gggggggggggggfgg"],
    buildings=[((2, 14), 1), ((8, 10), 2), ((6, 7), 1), ((6, 15), 1)],
    landmarks=[(6, 2), (10, 3), (1, 11), (14, 3), (9, 23)],
    camp=(5, 16), gift=(7, 16), gate=(6, 2), width=16, height=26)
TWO = dict(
    rows=["mmmggmmmgggmmmgg", "mmgggmmggfgmmggg", "mggfggmgggggmmgg", "gggmmgggmmgggggf", "gfgmmmggmmmggmmg",
          "ggggmgggggmggmmg", "mmgggggfgggggggm", "ssssssssssssssss", "wwwwwwwwwwwwwwww", "tttttttttttttttt",
          "gmmggggmmgggggmm", "gmmmgfgmmmgggmmg", "ggmggggggmggfggg", "ggggmmgggggmmggg", "fgggmmmggggmmmgg",
          "eeeeeeeeeeeeeeee", "bbbbbbbbbbbbbbbb", "ggmmggggggggmmgg", "gmmmgggggggmmmgg", "ggmgggggfgggmggf",
          "gggggggggggggggg", "mmggfggmmgggggmm", "mmmggggmmmgggmmm", "gmmgggggmgggggmm"],
    buildings=[((2, 13), 1), ((9, 8), 1), ((12, 20), 2)],
    landmarks=[(7, 2), (12, 4), (2, 21)],
    camp=(5, 19), gift=(7, 19), gate=(7, 2), width=16, height=24)
for r in (ONE, TWO):
    r["free"] = block(*r["camp"])
ONE_SLOTS = [(5, 15), (6, 16), (5, 17), (6, 17), (3, 14), (5, 14), (7, 14), (3, 16), (7, 15), (3, 18), (5, 18),
             (7, 18)]


def on_footprint(r, t):
    return any(t[1] == sy and 0 <= t[0] - sx < size for (sx, sy), size in r["buildings"])


def letter(r, x, y):
    return r["rows"][y][x] if y < len(r["rows"]) and x < len(r["rows"][y]) else None


def tree_spots(r, seed):
    scored = []
    for y in range(r["height"]):
        for x in range(r["width"]):
            t = (x, y)
            if letter(r, x, y) not in ("f", "g") or t in r["free"] or t in (r["gift"], r["gate"]):
                continue
            if t in r["landmarks"] or on_footprint(r, t):
                continue
            scored.append((splitmix64((((x * 65536 + y) * GAMMA) & M) ^ seed ^ SALT_TREES), x, y))
    return sorted((x, y) for _, x, y in sorted(scored)[:6])


def visit_spot(r):
    west = (r["camp"][0] - 1, r["camp"][1])
    if west in r["free"] and not on_footprint(r, west):
        return west
    for t in r["free"]:
        if t != r["camp"] and not on_footprint(r, t):
            return t
    return r["gift"]


def owl(seed, day, revealed, fragments, built):
    """The owl of a day without festival or praise, or None."""
    z = splitmix64(seed ^ SALT_VISIT ^ ((epoch(day) * SPREAD) & M))
    draw = lambda i: mix((z + i * GAMMA) & M)
    if draw(1) % 7 >= 2:
        return None
    owls = ["owl_atlas", "owl_stars", "owl_sky"]
    if revealed >= 20:
        owls.append("owl_progress")
    if fragments >= 1:
        owls.append("owl_remember")
    if built >= 1:
        owls.append("owl_built")
    return owls[draw(3) % len(owls)]


def look_days(r, seed, start):
    return [splitmix64((((x * 65536 + y) * GAMMA) & M) ^ SALT_LOOK ^ seed ^ epoch(start)) % 14
            for x, y in tree_spots(r, seed)]


def keepsakes(r, name, seed, day, revealed):
    z = splitmix64(seed ^ ((epoch(day) * GAMMA) & M))
    draw = lambda i: mix((z + i * GAMMA) & M)
    count = 3 + draw(1) % 3
    order = list(KEEPSAKES)
    for i in range(7, 0, -1):
        j = draw(9 - i) % (i + 1)
        order[i], order[j] = order[j], order[i]
    reserved = set(tree_spots(r, seed)) | {visit_spot(r)}
    if name == "one":
        reserved |= set(ONE_SLOTS) | {(4, 17)}
    cx, cy = r["camp"]
    back = lambda v: v - 1 if v > 0 else v
    reserved |= {(back(cx), back(cy)), (back(cx), cy)}
    land = {t for t in revealed if t[0] < r["width"] and t[1] < r["height"]} | set(r["free"])
    candidates = [t for t in sorted(land)
                  if letter(r, *t) != "w" and t != r["camp"] and t not in r["landmarks"] and t not in reserved
                  and not on_footprint(r, t)]
    placed = []
    for key in order:
        if len(placed) >= count or not candidates:
            break
        h = fnv1a64(key)
        scores = [splitmix64((((x * 65536 + y) * SPREAD) & M) ^ z ^ h) for x, y in candidates]
        best = scores.index(min(scores))
        placed.append((candidates[best], key))
        candidates[best] = candidates[-1]
        candidates.pop()
    return placed


def fox_gift(world_seed, day, revealed, kept_today):
    cs = region_seed(world_seed, "two")
    base = ((epoch(day) * GAMMA) & M) ^ cs ^ SALT_FOX
    draw = lambda i: mix((base + i * GAMMA) & M)
    if draw(1) % 2 == 1:
        return None
    lying = [k for _, k in keepsakes(TWO, "two", cs, day, revealed)]
    candidates = [k for k in KEEPSAKES if k not in lying]
    if not candidates:
        return None
    pick = candidates[draw(2) % len(candidates)]
    return None if pick in kept_today else pick


def wild_layout(world_seed, board):
    state = region_seed(world_seed, board)

    def draw():
        nonlocal state
        state = (state + GAMMA) & M
        return mix(state)

    kind = 0

    def next_kind():
        nonlocal kind
        z = draw()
        if z % 5 in (3, 4):
            kind = (z >> 8) & 3
        return kind

    v = [[next_kind() for _ in range(7)] for _ in range(6)]
    h = [[next_kind() for _ in range(6)] for _ in range(7)]
    solved = lambda x, y: [h[y][x], v[y][x + 1], h[y + 1][x], v[y][x]]
    z = [draw() for _ in range(4)]
    marks = [(1 + (z[0] & 1), 1 + ((z[0] >> 1) & 1)), (3 + (z[1] & 1), 1 + ((z[1] >> 1) & 1)),
             (1 + (z[2] & 1), 3 + ((z[2] >> 1) & 1)),
             (4, 4) if z[3] & 3 == 0 else (3 + (z[3] & 1), 3 + ((z[3] >> 1) & 1))]
    patches = [solved(x, y) for x in range(6) for y in range(6) if (x, y) != (3, 3)]
    for i in range(34, 0, -1):
        j = draw() % (i + 1)
        patches[i], patches[j] = patches[j], patches[i]
    turned = []
    for p in patches:
        t = draw() & 3
        turned.append([p[(i - t) % 4] for i in range(4)])
    return turned, marks, solved(3, 3)


SEED = 0x0123456789ABCDEF


def tiles(ts):
    return "{" + ", ".join("{%d, %d}" % t for t in ts) + "}"


def main():
    two_seed = region_seed(SEED, "two")
    print("// tree spots")
    print("one:", tiles(tree_spots(ONE, SEED)))
    print("two:", tiles(tree_spots(TWO, two_seed)))
    print("// look days of region one from the first days of spring and winter 2026")
    for start in (datetime.date(2026, 2, 4), datetime.date(2026, 11, 7)):
        print(start, look_days(ONE, SEED, start))
    print("// owls of weekdays in March 2026 without festival, with counts (20, 1, 1) and (0, 0, 0)")
    for d in range(2, 7):
        day = datetime.date(2026, 3, d)
        print(day, "visit at", visit_spot(ONE), owl(SEED, day, 20, 1, 1), owl(SEED, day, 0, 0, 0))
    south = [(x, y) for y in range(9, 24) for x in range(16)]
    print("// keepsakes of region two, rows 9 to 23 revealed")
    for d in (10, 11):
        day = datetime.date(2026, 3, d)
        print(day, ", ".join('{{%d, %d}, "%s"}' % (t[0], t[1], k) for t, k in keepsakes(TWO, "two", two_seed, day, south)))
    print("// the fox's gift, region two's rows 9 to 23 revealed")
    for d in range(10, 17):
        day = datetime.date(2026, 3, d)
        print(day, fox_gift(SEED, day, south, set()))
    patches, marks, centre = wild_layout(SEED, "wild_a")
    print("// wild_a")
    print("patches:", "".join("".join(str(e) for e in p) for p in patches))
    print("marks:", tiles(marks))
    print("centre:", "".join(str(e) for e in centre))


if __name__ == "__main__":
    main()
