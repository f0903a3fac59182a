#!/usr/bin/python3
"""Writes the seed corpus of habit_fuzz: record documents (CBOR, Debian's python3-cbor2) of
habits and focus sessions as another device might send them.

  /usr/bin/python3 core/domain/fuzz/make_habit_seeds.py
"""
import os

import cbor2

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "habit")


def hlc(ms, counter, node):
    return list(ms.to_bytes(6, "big") + counter.to_bytes(2, "big") + node.to_bytes(2, "big"))


def document(kind, fields):
    names = sorted(fields, key=lambda n: n.encode("utf-8"))
    return cbor2.dumps({
        "schema_v": 1,
        "record": {
            "id": bytes(range(16)),
            "kind": kind,
            "fields": {n: {"hlc": fields[n][0], "value": fields[n][1]} for n in names},
        },
    })


S = hlc(1_700_000_000_000, 3, 1)
SEEDS = {
    "habit": document("Habit", {
        "name": (S, {"Text": "Đọc sách"}),
        "weekly_goal": (S, {"Int": 3}),
        "deleted": (S, {"Bool": False}),
        "done/2026-12-15": (S, {"Bool": True}),
        "done/+2026-12-15": (hlc(5, 0, 2), {"Bool": True}),
        "done/2027-01-01": (S, {"Bool": False}),
        "done/1969-12-31": (S, {"Bool": True}),
        "done/x": (S, {"Bool": True}),
    }),
    "habit_odd_goal": document("Habit", {"name": (S, {"Text": "Run"}), "weekly_goal": (S, {"Int": 300})}),
    "focus": document("FocusSession", {
        "on": (S, {"Date": "2026-03-10"}),
        "minutes": (S, {"Int": 45}),
        "finished": (S, {"Bool": True}),
        "deleted": (S, {"Bool": False}),
        "task": (S, {"Id": bytes(range(16, 32))}),
    }),
}

os.makedirs(HERE, exist_ok=True)
for name, data in SEEDS.items():
    with open(os.path.join(HERE, name), "wb") as out:
        out.write(data)
