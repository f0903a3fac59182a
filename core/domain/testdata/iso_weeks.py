#!/usr/bin/python3
"""Writes iso_weeks.txt: the ISO 8601 year and week of dates around every turn of the year
where weeks split, and of one day a month, for a spread of years, as Python's
date.isocalendar() gives them; and iso_long_years.txt: the ISO years 1 to 9999 that have a
week 53, as date.fromisocalendar() accepts it.

  /usr/bin/python3 core/domain/testdata/iso_weeks.py

Lines: "<YYYY-MM-DD> <ISO year> <ISO week>" and "<ISO year>".
"""
import datetime
import os

HERE = os.path.dirname(os.path.abspath(__file__))

YEARS = [1, 2, 4, 99, 100, 400, 1582, 1600, 1700, 1900, 1969, 1970, 1999, 2000] + list(range(2001, 2033)) + [
    2100, 2400, 9996, 9998]

lines = []
days = set()
for year in YEARS:
    turn = datetime.date(year, 12, 24)
    for k in range(16):
        day = turn + datetime.timedelta(days=k)
        days.add(day)
    for month in range(1, 13):
        days.add(datetime.date(year, month, 1 + (year * 7 + month * 3) % 28))
days.add(datetime.date(1, 1, 1))
days.add(datetime.date(9999, 12, 31))
for day in sorted(days):
    iso = day.isocalendar()
    lines.append(f"{day.isoformat()} {iso[0]} {iso[1]}")

with open(os.path.join(HERE, "iso_weeks.txt"), "w") as out:
    out.write("\n".join(lines) + "\n")

long_years = []
for year in range(1, 10000):
    try:
        datetime.date.fromisocalendar(year, 53, 1)
    except ValueError:
        continue
    long_years.append(str(year))

with open(os.path.join(HERE, "iso_long_years.txt"), "w") as out:
    out.write("\n".join(long_years) + "\n")
