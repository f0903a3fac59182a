#!/usr/bin/python3
"""Writes group_bodies.txt: the exact text of each group relay body for the fixed values that
sync_samples.cpp fills in, made by Python's json and base64 modules as requests.py makes the
requests (its helpers), rather than by the C++ writer. Byte fields hold counting bytes: n bytes from
a start value.
Each body is two lines: its name, then its text.

Run with Debian's Python: ./group_bodies.py > group_bodies.txt
"""
from requests import counting, text

GROUP = "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d"
ANA = "00112233-4455-4677-8899-aabbccddeeff"
BINH = "fedcba98-7654-4321-8fed-cba987654321"

BODIES = [
    ("GroupKeyPackageCount", {"count": 4}),
    ("GroupKeyPackagesPublish", {"packages": [counting(306, 0x01), counting(306, 0x02)]}),
    ("GroupKeyPackagesClaim", {"devices": [ANA, BINH]}),
    ("GroupKeyPackagesClaimed", {"packages": [counting(306, 0x03), ""]}),
    ("GroupCreateRequest", {"id": GROUP}),
    ("GroupCommitRequest", {"epoch": 3, "commit": counting(520, 0x10), "add": [ANA, BINH],
                            "welcome": counting(1200, 0x20)}),
    # A commit that adds nobody, such as one that takes a member's leaving.
    ("GroupCommitRequest", {"epoch": 9223372036854775807, "commit": counting(300, 0x11), "add": [],
                            "welcome": None}),
    ("GroupMessageRequest", {"payload": counting(181, 0x30)}),
    ("GroupMessageSent", {"seq": 9007199254740993}),
    ("GroupLeaveRequest", {"proposal": counting(150, 0x40)}),
    ("GroupSyncMessage", {"seq": 1, "group": GROUP, "sender": ANA, "welcome": False, "payload": counting(1, 0x50)}),
    ("GroupSyncResponse", {"messages": [
        {"seq": 41, "group": GROUP, "sender": BINH, "welcome": True, "payload": counting(1200, 0x20)},
        {"seq": 42, "group": GROUP, "sender": ANA, "welcome": False, "payload": counting(2, 0x60)},
    ]}),
    ("GroupSyncResponse", {"messages": []}),
]

for name, value in BODIES:
    print(name)
    print(text(value))
