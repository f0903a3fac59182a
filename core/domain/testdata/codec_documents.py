#!/usr/bin/python3
"""Writes record documents with an independent CBOR encoder (Debian's python3-cbor2) as test
data for codec_test.cpp and seeds for codec_fuzz.cpp (each after the byte that picks the fuzz
target's mode: 0 for the codec, 1 for the split and contact views).

  /usr/bin/python3 core/domain/testdata/codec_documents.py

codec_documents.txt holds one document per line, "<name> <hex>":
  - plain names: the writer's exact form of a record that codec_test.cpp builds under the same
    name (maps and strings of definite length, shortest heads, field names in byte order);
  - names ending in "~indefinite" or "~shuffled": the same record written another way
    (indefinite lengths and chunked strings; keys in reverse order, extra keys and tags), which
    the reader must take as the same record.
"""
import io
import os

import cbor2

HERE = os.path.dirname(os.path.abspath(__file__))
SEEDS = os.path.join(HERE, "..", "fuzz", "codec")

MS_1_7E12 = 1_700_000_000_000


def hlc(ms, counter, node):
    return list((ms & (2**48 - 1)).to_bytes(6, "big") + counter.to_bytes(2, "big") + node.to_bytes(2, "big"))


def date(y, m, d):
    if 0 <= y <= 9999:
        return f"{y:04d}-{m:02d}-{d:02d}"
    return f"{'-' if y < 0 else '+'}{abs(y):04d}-{m:02d}-{d:02d}"


def local(day, h, mi, s, nanos=0):
    text = f"{day}T{h:02d}:{mi:02d}:{s:02d}"
    if nanos == 0:
        return text
    if nanos % 1_000_000 == 0:
        return text + f".{nanos // 1_000_000:03d}"
    if nanos % 1_000 == 0:
        return text + f".{nanos // 1_000:06d}"
    return text + f".{nanos:09d}"


def document(id_bytes, kind, fields):
    """fields: {name: (stamp list, value item)}; names go in byte order, as the writer puts them."""
    names = sorted(fields, key=lambda n: n.encode("utf-8"))
    return {
        "schema_v": 1,
        "record": {
            "id": bytes(id_bytes),
            "kind": kind,
            "fields": {n: {"hlc": fields[n][0], "value": fields[n][1]} for n in names},
        },
    }


WORKED_ID = bytes.fromhex("00112233445566778899aabbccddeeff")
S1 = hlc(MS_1_7E12, 0, 1)
S_MAX = hlc(2**48 - 1, 65535, 65535)
S_ZERO = hlc(0, 0, 0)
S_EDGES = hlc(0x17_18_FF_00_01_02, 23, 24)

# The first byte of a seed: the mode of codec_fuzz.cpp it feeds.
CODEC_MODE = b"\x00"
VIEWS_MODE = b"\x01"

RECORDS = {
    "worked": document(WORKED_ID, "Task", {
        "title": (S1, {"Text": "Milk"}),
        "due": (S1, {"Due": {"Date": "2024-05-01"}}),
    }),
    "every_variant": document(bytes(range(0xF0, 0x100)), "Settings", {
        "null": (S_ZERO, "Null"),
        "bool_false": (S_EDGES, {"Bool": False}),
        "bool_true": (S_MAX, {"Bool": True}),
        "int_max": (S1, {"Int": 2**63 - 1}),
        "int_min": (S1, {"Int": -(2**63)}),
        "int_neg": (S1, {"Int": -5}),
        "int_wide": (S1, {"Int": 70000}),
        "text": (S1, {"Text": "Tr\u00e0 s\u1eefa \U0001f9cb"}),
        "text_empty": (S1, {"Text": ""}),
        "id": (S1, {"Id": WORKED_ID}),
        "date": (S1, {"Date": date(2024, 5, 1)}),
        "date_neg": (S1, {"Date": date(-1, 12, 31)}),
        "date_big": (S1, {"Date": date(10000, 1, 1)}),
        "date_zero": (S1, {"Date": date(0, 1, 1)}),
        "ts": (S1, {"Timestamp": MS_1_7E12}),
        "ts_neg": (S1, {"Timestamp": -1}),
        "due_date": (S1, {"Due": {"Date": date(2024, 5, 1)}}),
        "due_berlin": (S1, {"Due": {"DateTime": {"local": local(date(2024, 5, 1), 9, 30, 0), "tz": "Europe/Berlin"}}}),
        "due_ms": (S1, {"Due": {"DateTime": {"local": local(date(2024, 5, 1), 9, 30, 0, 250_000_000), "tz": "Europe/Berlin"}}}),
        "due_us": (S1, {"Due": {"DateTime": {"local": local(date(2024, 5, 1), 9, 30, 0, 250_001_000), "tz": "Asia/Ho_Chi_Minh"}}}),
        "due_ns": (S1, {"Due": {"DateTime": {"local": local(date(2024, 12, 31), 23, 59, 59, 999_999_999), "tz": "UTC"}}}),
        "due_signed": (S1, {"Due": {"DateTime": {"local": local(date(-1, 12, 31), 0, 0, 0, 1), "tz": "America/New_York"}}}),
        "offsets": (S1, {"Offsets": [0, -60, -1440]}),
        "offsets_empty": (S1, {"Offsets": []}),
        "offsets_ends": (S1, {"Offsets": [-(2**31), 2**31 - 1]}),
    }),
    "names": document(WORKED_ID, "List", {
        name: (S1, "Null") for name in ["b", "aa", "a", "\u00e9", "Z", "", "a\u00e9", "ab"]
    }),
}
for number, kind in enumerate(["List", "Task", "Settings", "World", "Split", "Contact", "FocusSession", "Habit"]):
    RECORDS[f"empty_{kind}"] = document(bytes([number] * 16), kind, {})


def chunked(item):
    """A text or byte string of indefinite length, in chunks of up to three characters or bytes."""
    if isinstance(item, str):
        pieces = [item[i:i + 3] for i in range(0, len(item), 3)]
        return b"\x7f" + b"".join(cbor2.dumps(p) for p in pieces) + b"\xff"
    pieces = [item[i:i + 3] for i in range(0, len(item), 3)]
    return b"\x5f" + b"".join(cbor2.dumps(p) for p in pieces) + b"\xff"


def open_map(entries):
    """An indefinite-length map; keys stay definite, as the reader requires of layout keys."""
    return b"\xbf" + b"".join(cbor2.dumps(k) + v for k, v in entries) + b"\xff"


def indefinite(doc):
    """The same document with every map and array of indefinite length and every kept string
    (id, field names, texts, zones) in chunks. Variant maps, keys, names and date texts stay
    definite: the reader refuses them otherwise."""
    def value(v):
        if isinstance(v, str):
            return cbor2.dumps(v)
        (variant, payload), = v.items()
        if variant == "Text":
            inner = chunked(payload)
        elif variant == "Id":
            inner = chunked(payload)
        elif variant == "Offsets":
            inner = b"\x9f" + b"".join(cbor2.dumps(o) for o in payload) + b"\xff"
        elif variant == "Due" and "DateTime" in payload:
            dt = payload["DateTime"]
            inner = b"\xa1" + cbor2.dumps("DateTime") + open_map(
                [("local", cbor2.dumps(dt["local"])), ("tz", chunked(dt["tz"]))])
        else:
            inner = cbor2.dumps(payload)
        return b"\xa1" + cbor2.dumps(variant) + inner

    record = doc["record"]
    fields = b"\xbf" + b"".join(
        chunked(name) + open_map([("hlc", b"\x9f" + b"".join(cbor2.dumps(b) for b in f["hlc"]) + b"\xff"),
                                  ("value", value(f["value"]))])
        for name, f in record["fields"].items()) + b"\xff"
    return open_map([
        ("schema_v", cbor2.dumps(doc["schema_v"])),
        ("record", open_map([("id", chunked(record["id"])), ("kind", cbor2.dumps(record["kind"])),
                             ("fields", fields)])),
    ])


def shuffled(item, depth=0):
    """Keys in reverse order, an extra key in every fixed-layout map, and a tag before values.
    Variant maps keep their one entry, since the reader refuses a second one there."""
    if isinstance(item, dict):
        fixed = set(item) <= {"schema_v", "record", "id", "kind", "fields", "hlc", "value", "local", "tz"}
        entries = [(k, shuffled(v, depth + 1)) for k, v in reversed(list(item.items()))]
        if fixed:
            entries.insert(1, (b"extra", cbor2.CBORTag(32, ["ignored", {"Float": 1.5}])))
        return {k: v for k, v in entries}
    if isinstance(item, list):
        return [shuffled(v, depth + 1) for v in item]
    if isinstance(item, bool) or item is None:
        return item
    return cbor2.CBORTag(55799, item) if depth % 2 else item


def main():
    lines = []
    os.makedirs(SEEDS, exist_ok=True)
    for name, doc in RECORDS.items():
        plain = cbor2.dumps(doc)
        forms = {name: plain}
        if name in ("worked", "every_variant"):
            forms[name + "~indefinite"] = indefinite(doc)
            forms[name + "~shuffled"] = cbor2.dumps(shuffled(doc))
        for form, data in forms.items():
            # The oracle must read every form back as the same data.
            back = cbor2.loads(data, tag_hook=lambda decoder, tag: tag.value)
            assert strip_extra(back) == doc, form
            lines.append(f"{form} {data.hex()}")
            if not form.startswith("empty_") or form == "empty_Task":
                with open(os.path.join(SEEDS, form.replace("~", "_")), "wb") as f:
                    f.write(CODEC_MODE + data)
    # A few documents the codec treats specially, as fuzz seeds only.
    worked = RECORDS["worked"]
    odd = {
        "unknown_kind": {**worked, "record": {**worked["record"], "kind": "Notebook",
                                              "fields": {"x": {"hlc": S1, "value": {"Float": 1.5}}}}},
        "schema_2": {**worked, "schema_v": 2},
        "kind_as_integer": {**worked, "record": {**worked["record"], "kind": 1}},
    }
    for name, doc in odd.items():
        with open(os.path.join(SEEDS, name), "wb") as f:
            f.write(CODEC_MODE + cbor2.dumps(doc))
    # Records for the split and contact views: as written, and with fields of other types.
    body = ('{"v":1,"people":[{"name":"T\u00f4i","me":true},{"name":"Lan","me":false}],"payer":0,'
            '"items":[{"name":"L\u1ea9u","qty":1,"amount":300000,"shares":[[0,1],[1,2]]}],'
            '"charges":{"vat":0,"service":0,"discount":0},"bill_total":null,'
            '"debts":[{"person":1,"amount":200000,"adjusted":false,"task_id":"00112233-4455-4677-8899-aabbccddeeff"}]}')
    views = {
        "view_split": document(bytes(range(0x40, 0x50)), "Split", {
            "title": (S1, {"Text": "L\u1ea9u"}),
            "occurred_on": (S1, {"Date": date(2024, 5, 1)}),
            "body": (S1, {"Text": body}),
            "deleted": (S1, {"Bool": False}),
        }),
        "view_contact": document(bytes(range(0x50, 0x60)), "Contact", {
            "name": (S1, {"Text": "\u00c9mile"}),
            "device": (S1, {"Text": "device-7"}),
            "key": (S1, {"Text": "ab01"}),
            "deleted": (S_EDGES, {"Bool": True}),
        }),
        "view_contact_wrong_types": document(bytes(range(0x60, 0x70)), "Contact", {
            "name": (S1, {"Int": 7}),
            "device": (S1, "Null"),
            "extra": (S1, {"Text": "kept"}),
        }),
    }
    for name, doc in views.items():
        with open(os.path.join(SEEDS, name), "wb") as f:
            f.write(VIEWS_MODE + cbor2.dumps(doc))
    with open(os.path.join(HERE, "codec_documents.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")


def strip_extra(item):
    if isinstance(item, dict):
        return {k: strip_extra(v) for k, v in item.items() if k != b"extra"}
    if isinstance(item, list):
        return [strip_extra(v) for v in item]
    return item


if __name__ == "__main__":
    main()
