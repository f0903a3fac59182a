#!/usr/bin/python3
"""Writes the seed corpus of groups_card_fuzz from the card texts of
testdata/connect_codes.jsonl: a few as they are, one among words, one in upper case.

  /usr/bin/python3 core/groups/fuzz/make_card_seeds.py
"""
import json
import os

HERE = os.path.dirname(os.path.abspath(__file__))


def main():
    out = os.path.join(HERE, "card")
    os.makedirs(out, exist_ok=True)
    with open(os.path.join(HERE, "..", "testdata", "connect_codes.jsonl"), encoding="utf-8") as table:
        rows = [json.loads(line) for line in table][:4]
    seeds = {f"card_{n}": row["text_a"] for n, row in enumerate(rows)}
    seeds["among_words"] = "Quét mã: " + rows[0]["text_b"] + "\nrồi so sáu số"
    seeds["upper_case"] = "brimgorn-connect:" + rows[1]["text_a"][len("brimgorn-connect:"):].upper()
    for name, text in seeds.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(text.encode("utf-8"))


if __name__ == "__main__":
    main()
