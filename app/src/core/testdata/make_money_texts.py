#!/usr/bin/python3
"""Prints each amount given on the command line with the pattern "#,##0" in English and
Vietnamese, as Babel (python3-babel, its own copy of CLDR) formats it: "<locale> <amount> <text>"
a line, after a first line naming Babel's version. The money test runs this at test time with the
amounts it chose and checks its own grouping against it."""
import sys

import babel
from babel.numbers import format_decimal

print(f"# Babel {babel.__version__}")
for arg in sys.argv[1:]:
    n = int(arg)
    for name in ("en", "vi"):
        print(f"{name} {n} {format_decimal(n, format='#,##0', locale=name)}")
