#!/usr/bin/python3
# Writes plural_categories.txt: the CLDR plural category of whole numbers in English and
# Vietnamese, as Babel (python3-babel, its own copy of CLDR) gives them. The plural tests check
# ICU's answers against it. Run with Debian's python3: /usr/bin/python3 make_plural_categories.py
from pathlib import Path

from babel import Locale

numbers = list(range(0, 121)) + [1000, 1001, 100000, 1000001, 2147483647]
lines = []
for name in ("en", "en_GB", "vi", "vi_VN"):
    locale = Locale.parse(name)
    for n in numbers:
        lines.append(f"{name} {n} {locale.plural_form(n)}")
Path(__file__).with_name("plural_categories.txt").write_text("\n".join(lines) + "\n")
