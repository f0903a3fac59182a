#!/usr/bin/python3
"""Writes the seed corpus of split_body_fuzz: the example body, the reader's edge cases, deep
nestings, and bodies of testdata/split_sums.jsonl, each once as a body's text (first byte 0)
and once as the "body" of a split record (first byte 1).

  /usr/bin/python3 core/domain/fuzz/make_split_body_seeds.py
"""
import json
import os

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "split_body")
SUMS = os.path.join(HERE, "..", "testdata", "split_sums.jsonl")

TASK = "a0000000-0000-4000-8000-0000000000a0"
TEXTS = {
    "example": '{"v":1,"people":[{"name":"Me","me":true},{"name":"Friend","me":false}],"payer":0,"items":[{"name":'
               '"Phở bò","qty":2,"amount":120000,"shares":[{"person":0,"units":1},{"person":1,"units":1}]}],"charges":'
               '{"vat":9600,"service":0,"discount":0},"bill_total":129600,"debts":[{"person":1,"amount":64800,'
               '"adjusted":false,"task_id":null}]}',
    "smallest": '{"v":1,"people":[{"name":"Lan"}],"payer":0}',
    "arrays": '[1,[["A",true],["B"]],1,[["I",2,3,[[0,1],[1,2]]]],[1,2,3],9,[[0,4,true,"' + TASK + '"]]]',
    "sorted_keys": '{"bill_total":7,"charges":{"discount":3,"service":2,"vat":1},"debts":[{"amount":5,"person":1,'
                   '"task_id":"{A0000000-0000-4000-8000-0000000000A0}"}],"items":[],"payer":0,"people":[],"v":1}',
    "unknown_keys": '{"x":{"a":[1,{"b":2}]},"v":1,"people":[{"nick":[1],"name":"A"}],"payer":0,"x":2,"items":[{"name":'
                    '"I","note":3,"qty":1,"amount":2,"shares":[{"w":{},"person":0,"units":1}]}],"y":-1.5e300}',
    "escapes": '{"v":1,"people":[{"name":"\\"\\\\\\t\\n\\/\\u1edf\\u007f\\u001f"}],"payer":0}',
    "bounds": '{"v":1,"people":[],"payer":0,"items":[{"name":"I","qty":-0,"amount":-9223372036854775808},'
              '{"name":"J","qty":4294967295,"amount":9223372036854775807,"shares":[{"person":255,"units":4294967295}'
              ']}],"charges":{"discount":-9223372036854775808}}',
    "huge_item": '{"v":1,"people":[{"name":"A","me":true},{"name":"B"},{"name":"C"}],"payer":0,"items":[{"name":"I",'
                 '"qty":1,"amount":9223372036854775807,"shares":[[0,1],[1,1],[2,1]]}]}',
    "duplicate": '{"v":1,"people":[],"payer":0,"payer":0}',
    "remap": '{"v":1,"debts":[{"to":1,"task_id":"urn:uuid:' + TASK + '","from":0,"big":123456789012345678901234567890},'
             '{"task_id":null},{"amount":5},"odd",{"task_id":42}],"extra":{"z":1,"a":"q\\"\\n\\u0001"}} ',
    "deep_127": '{"v":1,"people":[],"payer":0,"x":' + "[" * 126 + "]" * 126 + "}",
    "deep_128": '{"v":1,"people":[],"payer":0,"x":' + "[" * 127 + "]" * 127 + "}",
}


def main():
    os.makedirs(OUT, exist_ok=True)
    texts = dict(TEXTS)
    with open(SUMS, encoding="utf-8") as sums:
        for number, line in enumerate(sums):
            if number % 100 == 0:
                texts[f"sums_{number}"] = json.dumps(json.loads(line)["body"], ensure_ascii=False,
                                                     separators=(",", ":"))
    for name, text in texts.items():
        for mode, label in ((0, "body"), (1, "record")):
            with open(os.path.join(OUT, f"{label}_{name}"), "wb") as seed:
                seed.write(bytes([mode]) + text.encode("utf-8"))


main()
