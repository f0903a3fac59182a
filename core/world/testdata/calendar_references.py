#!/usr/bin/python3
"""Writes the outside references of the lunisolar calendar's tests, from Debian's packages
python3-ephem (the new moons and the sun's crossings of 1900 to 2199) and python3-lunardate
(the Chinese calendar's months, which that package tabulates from 1900-01-31 to 2100-02-08):

  apt-get install python3-ephem python3-lunardate
  /usr/bin/python3 core/world/testdata/calendar_references.py

Each file opens with "#" lines naming the package versions; the tests read the rest, so
regenerate and commit all three together.

new_moons.txt:    "<k> <Julian day>" for every new moon from 1900-01-01 to 2199-12-31 (UT), k
                  counted from the new moon of January 1900 (k = 0).
sun_crossings.txt: "<year> <longitude> <Julian day>": the instants the sun's geocentric
                  longitude crosses 315, 45, 135 and 225 degrees (the starts of spring, summer,
                  autumn and winter) in each year 1900 to 2199, and the December solstice of
                  each year as ephem.next_solstice finds it (longitude 270). The crossings take
                  ephem's astrometric position referred to the mean equinox and ecliptic of
                  date, as the calendar's formula does (no nutation, no aberration: those move
                  the apparent sun by up to a quarter of an hour); next_solstice takes the
                  apparent one.
chinese_months.txt: "<first day> <lunar year> <month> <leap 0/1> <days>" for every lunar month
                  lunardate knows, clipped to the days it answers rightly.
"""
import datetime
import math
import os
import subprocess

import ephem
import lunardate

HERE = os.path.dirname(os.path.abspath(__file__))
DUBLIN = 2415020  # ephem counts days from 1899-12-31 12:00 UT


def version(package):
    return subprocess.run(["dpkg-query", "-W", "-f=${Version}", package], check=True, capture_output=True,
                          text=True).stdout


def header(*packages):
    return "".join(f"# {p} {version(p)}\n" for p in packages)


def julian(d):
    return float(d) + DUBLIN


def write(name, head, lines):
    with open(os.path.join(HERE, name), "w") as out:
        out.write(head + "\n".join(lines) + "\n")


def new_moons():
    lines = []
    start, end = ephem.Date("1900/1/1"), ephem.Date("2200/1/1")
    d = ephem.next_new_moon(start)
    while d < end:
        k = round((julian(d) - 2415021.076998695) / 29.530588853)
        lines.append(f"{k} {julian(d):.6f}")
        d = ephem.next_new_moon(d + 1)
    write("new_moons.txt", header("python3-ephem"), lines)


def sun_longitude(d):
    sun = ephem.Sun()
    sun.compute(d, epoch=d)
    return math.degrees(ephem.Ecliptic(sun).lon)


def crossing(target, year, month):
    """The instant the sun reaches `target` degrees, searched within 20 days of the month's
    5th; to a tenth of a second by bisection on the longitude's distance from the target."""
    def ahead(d):
        return (sun_longitude(d) - target + 180) % 360 - 180
    guess = ephem.Date(f"{year}/{month}/5")
    lo, hi = ephem.Date(guess - 20), ephem.Date(guess + 20)
    assert ahead(lo) < 0 < ahead(hi)
    while hi - lo > 1e-6:
        mid = ephem.Date((lo + hi) / 2)
        if ahead(mid) < 0:
            lo = mid
        else:
            hi = mid
    return ephem.Date((lo + hi) / 2)


def sun_crossings():
    lines = []
    for year in range(1900, 2200):
        for target, month in ((315, 2), (45, 5), (135, 8), (225, 11)):
            lines.append(f"{year} {target} {julian(crossing(target, year, month)):.6f}")
        lines.append(f"{year} 270 {julian(ephem.next_solstice(ephem.Date(f'{year}/12/1'))):.6f}")
    write("sun_crossings.txt", header("python3-ephem"), lines)


def chinese_months():
    lines = []
    day, last = datetime.date(1900, 1, 31), datetime.date(2100, 2, 8)
    run = None  # (first day, year, month, leap, days)
    while day <= last:
        lunar = lunardate.LunarDate.fromSolarDate(day.year, day.month, day.day)
        if lunar.day == 1 or run is None:
            if run:
                lines.append(f"{run[0].isoformat()} {run[1]} {run[2]} {run[3]} {run[4]}")
            run = [day, lunar.year, lunar.month, int(lunar.isLeapMonth), 0]
        run[4] += 1
        day += datetime.timedelta(days=1)
    lines.append(f"{run[0].isoformat()} {run[1]} {run[2]} {run[3]} {run[4]}")
    write("chinese_months.txt", header("python3-lunardate"), lines)


new_moons()
sun_crossings()
chinese_months()
