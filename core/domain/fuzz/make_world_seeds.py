#!/usr/bin/python3
"""Writes the seed corpus of world_fuzz: world records as another device might send them, as
lines of keys (the fuzz target's own form: key TAB tag payload [TAB counter]) and one record
document (CBOR, written here by hand: only maps, texts, byte strings, small integers and arrays).

  /usr/bin/python3 core/domain/fuzz/make_world_seeds.py
"""
import os
import random

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "world")
REGIONS = ["one", "two", "three", "four_a", "four_b", "five"]


def lines(fields):
    return "".join(f"{key}\t{value}\n" for key, value in fields).encode("utf-8")


def segment(region):
    return "" if region == "one" else region + "/"


def full_world():
    """About 2,150 tiles over six regions, 265 finds, 19 buildings, names, kept items,
    12 decorations, three full wild boards and ten years of expedition choices."""
    rng = random.Random(7)
    fields = [("seed", "i8242917301994127143"), ("enabled", "b1"), ("content_version", "i1")]
    tiles = [400, 380, 360, 350, 340, 320]
    finds = [50, 45, 45, 45, 40, 40]
    for region, count, found in zip(REGIONS, tiles, finds):
        seg = segment(region)
        fields += [(f"tile/{seg}{i % 48},{i // 48}", "b1") for i in range(count)]
        fields += [(f"found/{seg}find_{i}", "b1") for i in range(found)]
        fields += [(f"built/{seg}building_{i}", f"d2025-0{1 + i}-1{i}") for i in range(3 if region != "five" else 4)]
        fields += [(f"name/{seg}gate", "tCổng " + region), (f"name/{seg}well", "tGiếng")]
        for i in range(4):
            fields += [(f"kept/{region}/keepsake_{i}", f"i{rng.randrange(1, 300)}"),
                       (f"kept_on/{region}/keepsake_{i}", "d2026-02-2" + str(i))]
        fields += [(f"gate/{region}", "d2025-06-01"), (f"lantern/{region}", "tpaper")]
        fields += [(f"deco/{region}/slot_{i}", f"tfound/{region}/find_{i}") for i in range(2)]
    for board in ["wild_a", "wild_b", "wild_c"]:
        fields += [(f"wild/{board}/{i}", f"i{(20000 + i) << 24 | (i % 6) << 8 | (i // 6)}") for i in range(35)]
    fields += [(f"expedition/{year}_{week}", f"tchallenge_{week % 7}")
               for year in range(2016, 2026) for week in range(1, 53)]
    return lines(fields)


MALFORMED = lines([
    ("tile/one/3,4", "b1"), ("kept/lamp", "i2"), ("tile/+3,4", "b1"), ("tile/3,70000", "b1"),
    ("tile/Two/3,4", "b1"), ("tile/" + "r" * 32 + "/1,2", "b1"), ("tile/" + "r" * 33 + "/1,2", "b1"),
    ("tile/5,6", "b0"), ("tile/3,-4", "b1"), ("tile/3", "b1"), ("tile/3,4,5", "b1"), ("tile/two/3,4/5", "b1"),
    ("found/Shell", "b1"), ("seed", "t7"), ("enabled", "i0"), ("name/gate", "tline\nbreak"),
    ("kept/one/lamp", "i-5"), ("kept/one/kite", "i9223372036854775807"),
])

DECO = b"".join([
    b"deco/one/north\ttfound/one/shell\t3\n", b"deco/one/east\ttfound/one/shell\t3\n",
    b"deco/one/west\ttfound/one/shell\t1\n", b"deco/one/south\ttgift/one/shell\n",
    b"deco/one/up\ttfound/one\n", b"deco/one/down\tn\n", b"lantern/one\ttPaper\n",
    b"wild/w/7\ti7\n", b"wild/w/07\ti70\n", b"wild/w/+8\ti8\n", b"wild/w/70000\ti1\n", b"wild/w/x\ti1\n",
    b"expedition/2026_9\ttLeo n\xc3\xbai\n", b"expedition/Week\ttx\n", b"expedition/\ttx\n",
])


def cbor_head(major, n):
    if n < 24:
        return bytes([major << 5 | n])
    for size, code in ((1, 24), (2, 25), (4, 26), (8, 27)):
        if n < 1 << (8 * size):
            return bytes([major << 5 | code]) + n.to_bytes(size, "big")
    raise ValueError(n)


def cbor(item):
    if item is True:
        return b"\xf5"
    if item is False:
        return b"\xf4"
    if isinstance(item, int):
        return cbor_head(0, item) if item >= 0 else cbor_head(1, -1 - item)
    if isinstance(item, bytes):
        return cbor_head(2, len(item)) + item
    if isinstance(item, str):
        data = item.encode("utf-8")
        return cbor_head(3, len(data)) + data
    if isinstance(item, list):
        return cbor_head(4, len(item)) + b"".join(cbor(x) for x in item)
    if isinstance(item, dict):
        keys = sorted(item, key=lambda k: cbor(k))
        return cbor_head(5, len(item)) + b"".join(cbor(k) + cbor(item[k]) for k in keys)
    raise TypeError(item)


def hlc(ms, counter, node):
    return list(ms.to_bytes(6, "big") + counter.to_bytes(2, "big") + node.to_bytes(2, "big"))


def document(fields):
    stamp = hlc(1_700_000_000_000, 0, 1)
    return cbor({
        "schema_v": 1,
        "record": {
            "id": bytes.fromhex("3041d000550040008000" "3041d0005501"),
            "kind": "World",
            "fields": {name: {"hlc": stamp, "value": value} for name, value in fields.items()},
        },
    })


SMALL_WORLD = document({
    "seed": {"Int": 77}, "enabled": {"Bool": True}, "content_version": {"Int": 1},
    "tile/3,4": {"Bool": True}, "tile/two/10,0": {"Bool": True}, "found/shell": {"Bool": True},
    "built/hut": {"Date": "2026-03-01"}, "name/two/gate": {"Text": "Cổng"}, "kept/one/lamp": {"Int": 2},
    "kept_on/one/lamp": {"Date": "2026-03-02"}, "deco/one/north": {"Text": "kept/one/lamp"},
    "lantern/one": "Null", "wild/wild_a/3": {"Int": 5}, "expedition/2026_9": {"Text": "Leo núi"},
})

SEEDS = {"full_world": full_world(), "malformed_keys": MALFORMED, "deco_wild_expedition": DECO,
         "small_world.cbor": SMALL_WORLD}

os.makedirs(HERE, exist_ok=True)
for name, data in SEEDS.items():
    with open(os.path.join(HERE, name), "wb") as out:
        out.write(data)
