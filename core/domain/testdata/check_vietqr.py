#!/usr/bin/env python3
"""An outside reader of the payment QR text: runs vietqr_samples, parses every payload it prints
as EMVCo tag-length-value fields, checks the VietQR layout and the inputs it must carry, folds
each note independently, and recomputes the CRC with binascii.crc_hqx. Prints
"N payloads checked" when all pass; otherwise each fault on stderr, and exits 1.

  check_vietqr.py VIETQR_SAMPLES COUNT SEED
"""

import binascii
import re
import subprocess
import sys

# The fold table: lower case first (Python's full mapping), then these letters.
FOLD = {}
for letter, points in {
    "a": [*range(0xE0, 0xE4), 0xE5, 0x103, *range(0x1EA1, 0x1EB8, 2)],
    "e": [*range(0xE8, 0xEB), *range(0x1EB9, 0x1EC8, 2)],
    "i": [0xEC, 0xED, 0x129, 0x1EC9, 0x1ECB],
    "o": [*range(0xF2, 0xF6), 0x1A1, *range(0x1ECD, 0x1EE4, 2)],
    "u": [0xF9, 0xFA, 0x169, 0x1B0, *range(0x1EE5, 0x1EF2, 2)],
    "y": [0xFD, *range(0x1EF3, 0x1EFA, 2)],
    "d": [0x111],
}.items():
    for point in points:
        FOLD[chr(point)] = letter


def folded_note(note):
    text = "".join(FOLD.get(c, c) for c in note.lower())
    text = "".join(c if c.isascii() and c.isalnum() else " " for c in text)
    return " ".join(text.split())[:25].strip()


def fields(text, where):
    """The (id, value) pairs of a tag-length-value text; raises on any malformed field."""
    out, at = [], 0
    while at < len(text):
        tag, length = text[at:at + 2], text[at + 2:at + 4]
        if not re.fullmatch(r"[0-9]{2}", tag) or not re.fullmatch(r"[0-9]{2}", length):
            raise ValueError(f"{where}: bad id or length at {at}")
        value = text[at + 4:at + 4 + int(length)]
        if len(value.encode()) != int(length):
            raise ValueError(f"{where}: field {tag} is cut short")
        out.append((tag, value))
        at += 4 + int(length)
    return out


def check(bin_, account, amount, note, payload):
    top = fields(payload, "top")
    ids = [tag for tag, _ in top]
    if ids not in (["00", "01", "38", "53", "54", "58", "63"], ["00", "01", "38", "53", "54", "58", "62", "63"]):
        raise ValueError(f"top-level ids {ids}")
    value = dict(top)
    if value["00"] != "01" or value["01"] != "12" or value["53"] != "704" or value["58"] != "VN":
        raise ValueError("fixed fields")
    merchant = fields(value["38"], "38")
    if [tag for tag, _ in merchant] != ["00", "01", "02"]:
        raise ValueError("field 38's ids")
    if merchant[0][1] != "A000000727" or merchant[2][1] != "QRIBFTTA":
        raise ValueError("field 38's identifiers")
    beneficiary = fields(merchant[1][1], "38.01")
    if [tag for tag, _ in beneficiary] != ["00", "01"]:
        raise ValueError("beneficiary ids")
    if not re.fullmatch(r"[0-9]{6}", beneficiary[0][1]) or beneficiary[0][1] != bin_:
        raise ValueError("BIN")
    if not re.fullmatch(r"[0-9A-Za-z]{1,19}", beneficiary[1][1]) or beneficiary[1][1] != account:
        raise ValueError("account")
    if not re.fullmatch(r"[1-9][0-9]{0,12}", value["54"]) or int(value["54"]) != amount:
        raise ValueError("amount")
    expected_note = folded_note(note)
    if "62" in value:
        additional = fields(value["62"], "62")
        if [tag for tag, _ in additional] != ["08"]:
            raise ValueError("field 62 holds more than 08")
        text = additional[0][1]
        if not re.fullmatch(r"[a-z0-9]+( [a-z0-9]+)*", text) or len(text) > 25:
            raise ValueError(f"note {text!r}")
        if text != expected_note:
            raise ValueError(f"note {text!r}, expected {expected_note!r}")
    elif expected_note:
        raise ValueError(f"no note, expected {expected_note!r}")
    if len(value["63"]) != 4 or top[-1][0] != "63":
        raise ValueError("field 63")
    crc = binascii.crc_hqx(payload[:-4].encode(), 0xFFFF)
    if payload[-8:-4] != "6304" or value["63"] != f"{crc:04X}":
        raise ValueError(f"CRC {value['63']}, computed {crc:04X}")
    for tag, field in top + merchant:
        if len(field.encode()) > 99:
            raise ValueError(f"field {tag} is longer than 99 bytes")


def main():
    tool, count, seed = sys.argv[1:4]
    out = subprocess.run([tool, count, seed], check=True, capture_output=True, text=True).stdout
    faults, checked = 0, 0
    for line in out.splitlines():
        bin_, account, amount, note, payload = line.split("\t")
        try:
            check(bin_, account, int(amount), bytes.fromhex(note).decode(), payload)
            checked += 1
        except ValueError as e:
            faults += 1
            print(f"{payload}: {e}", file=sys.stderr)
    if faults or checked != int(count):
        print(f"{faults} faults, {checked} of {count} checked", file=sys.stderr)
        sys.exit(1)
    print(f"{checked} payloads checked")


main()
