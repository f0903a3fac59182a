#!/usr/bin/python3
"""Prints the search fold of every assigned code point (Python's own Unicode data) that the
fold changes. Hangul syllables are left out: they decompose by rule, and the test checks a few
of them apart. The search test runs this with Debian's /usr/bin/python3 each time, so that the
oracle follows the machine's Unicode data as ICU does.

First line: "# Unicode <version>". Then: the code point, then the code points of its fold ("-"
when it folds to nothing), all in hexadecimal.
"""
import unicodedata


def fold(text):
    out = []
    for c in unicodedata.normalize("NFD", text):
        if unicodedata.category(c) in ("Mn", "Mc", "Me"):
            continue
        if c in "\u0110\u0111":
            c = "d"
        out.append(c.lower())  # one character at a time: no context, so Σ is always σ
    return "".join(out)


print(f"# Unicode {unicodedata.unidata_version}")
for cp in range(0x80, 0x110000):
    if 0xD800 <= cp <= 0xDFFF or 0xAC00 <= cp <= 0xD7A3:
        continue
    c = chr(cp)
    if unicodedata.category(c) == "Cn":
        continue
    folded = fold(c)
    if folded != c:
        print(f"{cp:04X} " + (" ".join(f"{ord(x):04X}" for x in folded) or "-"))
