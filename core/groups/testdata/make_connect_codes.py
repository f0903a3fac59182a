#!/usr/bin/python3
"""Writes connect_codes.jsonl: pairs of contact cards with their card texts and comparison codes,
computed here with Python's json and hashlib from the card layout alone, for card_test.cpp. Each
line holds the two cards "a" (shown) and "b" (answer), "text_a" and "text_b" (the card texts),
"code_ab" (a shown first) and "code_ba" (b shown first).

The code: SHA-256 over the 24-byte label, then for each card its device and its key text as
written (UTF-8), each after its byte length as 8 bytes big-endian; the first 8 bytes of the digest
big-endian, modulo 1,000,000, as six digits. The label must never change: these codes pin it.

  /usr/bin/python3 core/groups/testdata/make_connect_codes.py
"""
import hashlib
import json
import os
import random
import struct
import uuid

LABEL = b"gornbrim/connect-code/v1"
assert len(LABEL) == 24
OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "connect_codes.jsonl")


def card_text(card):
    # The key order of the card, compact; only the quotation mark, the backslash and U+0000 to
    # U+001F escaped, every other character as its UTF-8 bytes.
    obj = json.dumps({k: card[k] for k in ("device", "key", "session", "name")}, ensure_ascii=False,
                     separators=(",", ":"))
    return "brimgorn-connect:" + obj.encode("utf-8").hex()


def code(a, b):
    h = hashlib.sha256(LABEL)
    for card in (a, b):
        for text in (card["device"], card["key"]):
            raw = text.encode("utf-8")
            h.update(struct.pack(">Q", len(raw)) + raw)
    return "%06d" % (int.from_bytes(h.digest()[:8], "big") % 1_000_000)


def random_card(rng, name=""):
    return {"device": str(uuid.UUID(int=rng.getrandbits(128), version=4)),
            "key": rng.getrandbits(256).to_bytes(32, "big").hex(),
            "session": str(uuid.UUID(int=rng.getrandbits(128), version=4)),
            "name": name}


def main():
    rng = random.Random(19102)
    pairs = []
    a, b = random_card(rng, "An"), random_card(rng, "Bình")
    pairs.append((a, b))
    upper = dict(b, key=b["key"].upper())
    pairs.append((a, upper))  # the key as another device may have written it
    pairs.append(({"device": "máy-của-Bình 📱", "key": a["key"], "session": "", "name": ""}, b))
    pairs.append((dict(a, name="\"Chị\" \\ An\n\x01\x7f Phở"), dict(b, session="s\t1")))
    while True:  # a remainder below 100000 keeps its leading zero
        c, d = random_card(rng), random_card(rng)
        if int(code(c, d)) < 100_000:
            pairs.append((c, d))
            break
    for _ in range(20):
        pairs.append((random_card(rng, "x"), random_card(rng, "y")))
    with open(OUT, "w", encoding="utf-8") as out:
        for a, b in pairs:
            row = {"a": a, "b": b, "text_a": card_text(a), "text_b": card_text(b),
                   "code_ab": code(a, b), "code_ba": code(b, a)}
            assert row["code_ab"] != row["code_ba"]
            out.write(json.dumps(row, ensure_ascii=False, separators=(",", ":")) + "\n")


if __name__ == "__main__":
    main()
