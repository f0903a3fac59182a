#!/usr/bin/python3
"""Writes notification_numbers.txt: 32-bit FNV-1a (offset basis 0x811C9DC5, prime 0x01000193)
over a record id's 16 bytes and then an instant's 8 bytes (Unix ms, big-endian two's
complement), top bit cleared. Lines: <id> <ms> <number>. Run from this folder."""
import uuid

CASES = [
    ("00000000-0000-0000-0000-000000000000", 0),
    ("00000000-0000-0000-0000-000000000000", -1),
    ("0b7a4a2e-3c1d-4f6e-9a8b-1c2d3e4f5a6b", 1772805600000),
    ("0b7a4a2e-3c1d-4f6e-9a8b-1c2d3e4f5a6b", 1772805600001),
    ("ffffffff-ffff-ffff-ffff-ffffffffffff", -9223372036854775808),
    ("ffffffff-ffff-ffff-ffff-ffffffffffff", 9223372036854775807),
]


def number(record_id, ms):
    h = 0x811C9DC5
    for b in uuid.UUID(record_id).bytes + ms.to_bytes(8, "big", signed=True):
        h = ((h ^ b) * 0x01000193) & 0xFFFFFFFF
    return h & 0x7FFFFFFF


with open("notification_numbers.txt", "w") as out:
    for record_id, ms in CASES:
        out.write(f"{record_id} {ms} {number(record_id, ms)}\n")
