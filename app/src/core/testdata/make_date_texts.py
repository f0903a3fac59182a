#!/usr/bin/python3
"""Writes the CLDR texts of every day of 2024 for the two date skeletons of the task rows,
"MMMEd" (a day of the current year) and "yMMMd" (a day of another year), in English and
Vietnamese, as Babel (python3-babel, its own copy of CLDR) formats them. One line per text:
"<locale> <skeleton> <YYYY-MM-DD> <text>", after a first line naming Babel's version.

The dates test's fixture runs this with Debian's /usr/bin/python3 into the build folder before
the test, so the expectations follow the machine's installed data. Usage: make_date_texts.py OUT"""
import datetime
import sys

import babel
from babel.dates import format_skeleton

out_path = sys.argv[1]
first = datetime.date(2024, 1, 1)
with open(out_path, "w", encoding="utf-8") as out:
    out.write(f"# Babel {babel.__version__}\n")
    for locale in ("en", "vi"):
        for skeleton in ("MMMEd", "yMMMd"):
            for n in range(366):
                day = first + datetime.timedelta(days=n)
                text = format_skeleton(skeleton, day, locale=locale)
                out.write(f"{locale} {skeleton} {day.isoformat()} {text}\n")
