#!/usr/bin/env python3
"""Writes the seed corpus of bridge_arguments_fuzz: well-formed argument lists of a few
functions and of every group and contact function (two bytes of function id - 1, one byte of
slack, then the arguments)."""
import json
import pathlib
import struct


def text(s):
    b = s.encode()
    return struct.pack("<i", len(b)) + b


def opt(v):
    return b"\x00" if v is None else b"\x01" + v


def lst(items):
    return struct.pack("<i", len(items)) + b"".join(items)


# A bill of two people as SplitDto: id, title, date, people, payer, items, charges, printed total, debts.
DINNER = (text("") + text("Dinner") + text("2025-03-01")
          + lst([text("An") + b"\x01", text("Bình") + b"\x00"]) + b"\x00"
          + lst([text("Phở") + struct.pack("<Iq", 2, 120000) + lst([b"\x00" + struct.pack("<I", 1)]) + b"\x00"])
          + struct.pack("<qqq", 0, 0, 0) + opt(struct.pack("<q", 120000))
          + lst([b"\x01" + struct.pack("<q", 60000) + b"\x00" + opt(None) + struct.pack("<i", 0)]))

GROUP = text("5b0c6f0e-2d1a-4c3b-9a8d-7e6f5a4b3c2d")
DEVICE = text("b0b0b0b0-0000-4000-8000-00000000000b")
CARD = text("brimgorn-connect:" + json.dumps(
    {"device": "dev-a", "key": "ab" * 32, "session": "c" + "0f" * 16, "name": "An"},
    separators=(",", ":"), ensure_ascii=False).encode().hex())

SEEDS = {
    "ping": (102, b""),
    "open_store": (93, text("/tmp/gornbrim.db") + struct.pack("<i", 32) + bytes(range(32)) + text("Asia/Ho_Chi_Minh")),
    "create_task": (15, text("0f0e0d0c-0b0a-4908-8706-050403020100") + opt(None) + text("Buy milk")
                    + struct.pack("<i", 1) + opt(None)),
    "update_task": (147, text("id") + opt(text("abc")) + b"\x00\x01\x01" + b"\x00" * 3
                    + opt(lst([struct.pack("<i", -60)])) + b"\x00" * 8),
    "watch_changes": (149, text("12345")),
    "parse_quick_add": (100, text("mua sữa mai 9h") + text("2025-03-01T08:00") + b"\x01"
                        + lst([text("Home"), text("Work")]) + lst([struct.pack("<i", 3)])),
    "save_split": (122, DINNER + text("Debts")
                   + lst([b"\x01" + text("Bình owes") + text("") + opt(text("2025-03-08"))])),
    "split_sums": (137, DINNER),
    "list_splits": (90, b""),
    "delete_split": (24, text("0f0e0d0c-0b0a-4908-8706-050403020100")),
    "get_bank_account": (38, b""),
    "set_bank_account": (125, opt(text("970436") + text("0011004455667"))),
    "split_recent_names": (136, b""),
    "vietqr_payload": (148, text("970436") + text("0011004455667") + struct.pack("<q", -150000) + text("Phở")),
    "group_receive": (76, struct.pack("<q", 7) + text("g") + text("d") + b"\x01" + struct.pack("<i", 3) + b"abc"),
    "connect_answered": (10, CARD + CARD),
    "connect_is_code": (11, CARD),
    "connect_read": (12, CARD),
    "connect_start": (13, text("Bình")),
    "delete_contact": (21, text("0f0e0d0c-0b0a-4908-8706-050403020100")),
    "group_add": (54, GROUP + lst([text("kp1"), text("kp2")]) + lst([DEVICE, text("dev-c")])),
    "group_clear_task": (55, text("bill-1:dev-b")),
    "group_commit_accepted": (56, GROUP),
    "group_commit_pending": (57, GROUP),
    "group_commit_refused": (58, GROUP),
    "group_create": (59, GROUP),
    "group_cursor": (60, b""),
    "group_encrypt": (61, GROUP + text('{"t":"paid","bill":"bill-1"}')),
    "group_event_bill": (62, DINNER + lst([text("dev-an"), DEVICE])),
    "group_event_cancel": (63, text("bill-1") + DEVICE),
    "group_event_hello": (64, text("An")),
    "group_event_name": (65, text("Nhà trọ")),
    "group_event_paid": (66, text("bill-1")),
    "group_event_received": (67, text("bill-1") + DEVICE),
    "group_event_rename": (68, text("bill-1") + text("Lẩu")),
    "group_event_reply": (69, text("bill-1") + struct.pack("<I", 0x80000001) + b"\x01" + text("")),
    "group_event_revise": (70, text("bill-1") + DEVICE + struct.pack("<q", 40000)),
    "group_forget": (71, GROUP + struct.pack("<q", 1735689600000)),
    "group_key_packages": (72, struct.pack("<I", 10)),
    "group_leave": (73, GROUP),
    "group_my_device": (74, b""),
    "group_new_id": (75, b""),
    "group_record_own": (77, GROUP + struct.pack("<q", 3) + text('{"t":"hello","name":"An"}')),
    "group_set_cursor": (78, struct.pack("<q", 5)),
    "group_set_task": (79, text("bill-1:dev-b") + text("0f0e0d0c-0b0a-4908-8706-050403020100")),
    "group_task": (80, text("bill-1:dev-b")),
    "list_contacts": (86, b""),
    "list_groups": (88, b""),
    "save_contact": (120, opt(None) + text("Bình") + text("") + text("")),
    "world_check": (155, struct.pack("<HH", 3, 4) + lst([struct.pack("<HH", 1, 2)]) + lst([text("2025-01-01")]) + opt(text("one"))),
    "parse_bill": (99, lst([text("Total 120.000") + struct.pack("<ddddf", 1.0, 2.0, 3.0, 4.0, 0.5)])),
}


def main():
    out = pathlib.Path(__file__).with_name("arguments")
    out.mkdir(exist_ok=True)
    for name, (fid, args) in SEEDS.items():
        (out / name).write_bytes(bytes([fid - 1, 0, 0]) + args)


if __name__ == "__main__":
    main()
