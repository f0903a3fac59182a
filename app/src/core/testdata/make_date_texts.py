#!/usr/bin/python3
"""Writes the CLDR texts of every day of 2024 for the date skeletons of the task and calendar
screens, "MMMEd" (a day of the current year), "yMMMd" (a day of another year), "yMMMM" (a month
heading), "MMMMEEEEd" (a day heading), "MMMd" (a week title's ends), "E" and "EEEEE" (weekday
names, abbreviated and narrow), in English and Vietnamese, as Babel (python3-babel, its own copy
of CLDR) formats them. One line per text: "<locale> <skeleton> <YYYY-MM-DD> <text>", after a
first line naming Babel's version.

Babel's format_skeleton picks the closest skeleton a locale lists but keeps that pattern's field
widths, so "MMMMEEEEd" would read "Fri, Mar 1". CLDR (UTS #35, "Matching Skeletons") then widens
each text field of the pattern to the width the skeleton asks for; done here before Babel formats.

The dates test's fixture runs this with Debian's /usr/bin/python3 into the build folder before
the test, so the expectations follow the machine's installed data. Usage: make_date_texts.py OUT"""
import datetime
import re
import sys

import babel
from babel import Locale
from babel.dates import format_date, match_skeleton

# Letters of one field: a pattern may say "c" or "L" where the skeleton says "E" or "M".
FIELD = {"c": "E", "e": "E", "L": "M"}


def pattern_for(skeleton, locale):
    listed = locale.datetime_skeletons
    key = skeleton if skeleton in listed else match_skeleton(skeleton, listed)
    pattern = listed[key].pattern
    widths = {FIELD.get(m.group(1), m.group(1)): len(m.group(0)) for m in re.finditer(r"([A-Za-z])\1*", skeleton)}
    out = []
    for m in re.finditer(r"'(?:[^']|'')*'|([A-Za-z])\1*|[^A-Za-z']+", pattern):
        run, letter = m.group(0), m.group(1)
        want = widths.get(FIELD.get(letter, letter)) if letter else None
        # Only text fields change width (a weekday always is one); a numeric field stays numeric.
        textual = len(run) >= 3 or (letter and FIELD.get(letter, letter) == "E")
        if want and want >= 3 and textual:
            run = letter * want
        out.append(run)
    return "".join(out)


out_path = sys.argv[1]
first = datetime.date(2024, 1, 1)
with open(out_path, "w", encoding="utf-8") as out:
    out.write(f"# Babel {babel.__version__}\n")
    for name in ("en", "vi"):
        locale = Locale.parse(name)
        for skeleton in ("MMMEd", "yMMMd", "yMMMM", "MMMMEEEEd", "MMMd", "E", "EEEEE"):
            pattern = pattern_for(skeleton, locale)
            for n in range(366):
                day = first + datetime.timedelta(days=n)
                text = format_date(day, pattern, locale=locale)
                out.write(f"{name} {skeleton} {day.isoformat()} {text}\n")
