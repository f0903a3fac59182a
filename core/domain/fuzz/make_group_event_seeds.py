#!/usr/bin/python3
"""Writes the seed corpus of group_event_fuzz: one text of each event kind (first byte 0), and a
few logs for the fold (first byte 1, then the bytes the fuzz target builds its events from).

  /usr/bin/python3 core/domain/fuzz/make_group_event_seeds.py
"""
import json
import os
import random

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "group_event")

BODY = {"v": 1, "people": [{"name": "An", "me": True}, {"name": "Bình", "me": False}], "payer": 0,
        "items": [{"name": "Lẩu", "qty": 1, "amount": 100000, "shares": [{"person": 0, "units": 1},
                                                                       {"person": 1, "units": 1}]}],
        "charges": {"vat": 0, "service": 0, "discount": 0}, "bill_total": None,
        "debts": [{"person": 1, "amount": 50000, "adjusted": False, "task_id": None}]}

EVENTS = {
    "hello": {"t": "hello", "name": "Bình"},
    "group_name": {"t": "group_name", "name": "Nhà \"4\""},
    "bill": {"t": "bill", "id": "b1", "title": "Lẩu", "date": "2024-05-10", "devices": ["a", "b"], "body": BODY},
    "rename": {"t": "rename", "bill": "b1", "title": ""},
    "revise": {"t": "revise", "bill": "b1", "debtor": "b", "amount": 40000},
    "reply": {"t": "reply", "bill": "b1", "rev": 2, "accept": False, "reason": "đắt\nquá"},
    "reply_tag_last": {"bill": "b1", "rev": 1, "accept": True, "t": "reply"},
    "paid": {"t": "paid", "bill": "b1"},
    "received": {"t": "received", "bill": "b1", "debtor": "b", "extra": [1, {"t": 2}]},
    "cancel": {"t": "cancel", "bill": "b1", "debtor": "b"},
}


def main():
    os.makedirs(HERE, exist_ok=True)
    for name, event in EVENTS.items():
        text = json.dumps(event, ensure_ascii=False, separators=(",", ":")).encode()
        with open(os.path.join(HERE, name), "wb") as out:
            out.write(b"\x00" + text)
    rng = random.Random(19101)
    for n in range(4):
        with open(os.path.join(HERE, f"log_{n}"), "wb") as out:
            out.write(b"\x01" + bytes(rng.randrange(256) for _ in range(400)))


if __name__ == "__main__":
    main()
