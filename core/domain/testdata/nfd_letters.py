#!/usr/bin/env python3
"""Prints, for each code point given in hexadecimal, the letter its canonical decomposition
(NFD) starts with when the rest are combining marks, else "-": the oracle of bill::fold's table.

  nfd_letters.py HEX...
"""

import sys
import unicodedata

for arg in sys.argv[1:]:
    decomposed = unicodedata.normalize("NFD", chr(int(arg, 16)))
    base, marks = decomposed[0], decomposed[1:]
    plain = base.isascii() and base.isalpha() and marks and all(unicodedata.category(m) == "Mn" for m in marks)
    print(f"{arg} {base if plain else '-'}")
