#!/usr/bin/python3
"""Prints the CLDR plural category of whole numbers in English and Vietnamese, as Babel
(python3-babel, its own copy of CLDR) gives them: "<locale> <n> <category>" a line, after a
first line naming Babel's version. The plural test runs this with Debian's /usr/bin/python3 each
time and checks ICU's answers against it, so that both follow the machine's data."""
import babel
from babel import Locale

numbers = list(range(0, 121)) + [1000, 1001, 100000, 1000001, 2147483647]
print(f"# Babel {babel.__version__}")
for name in ("en", "en_GB", "vi", "vi_VN"):
    locale = Locale.parse(name)
    for n in numbers:
        print(f"{name} {n} {locale.plural_form(n)}")
