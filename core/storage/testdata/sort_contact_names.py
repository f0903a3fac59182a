#!/usr/bin/python3
"""Prints the names given, one a line, in the order the contacts test expects them: a stable
sort by the name lower-cased (Python's str.lower: the full Unicode mapping, final sigma in
context) and encoded as UTF-8, compared byte by byte. Run by the test each time, so that the
order follows the machine's Unicode data as ICU does.

  sort_contact_names.py <name>...
"""
import os
import sys

names = [os.fsencode(arg).decode("utf-8") for arg in sys.argv[1:]]
for name in sorted(names, key=lambda n: n.lower().encode("utf-8")):
    sys.stdout.buffer.write(name.encode("utf-8") + b"\n")
