#!/usr/bin/python3
"""Writes relative_dates.tsv: what each date phrase means on many days, computed with Python's
datetime and dateutil's relativedelta, independently of the C++ calendar code.

Run with the system python3 (Debian's python3-dateutil): ./make_relative_dates.py > relative_dates.tsv
"""
import calendar
import datetime as dt

from dateutil.relativedelta import relativedelta, MO, FR, SA, SU


def next_date(today, month, day):
    """The first date on or after today with that month and day, within four years."""
    def make(year):
        try:
            return dt.date(year, month, day)
        except ValueError:
            return None
    d = make(today.year)
    if d is not None:
        return d if d >= today else make(today.year + 1)
    for k in range(1, 5):
        d = make(today.year + k)
        if d is not None:
            return d
    return None


def day_of_month(today, day):
    """The first date on or after today with that day of the month, within twelve months."""
    for k in range(12):
        first = today.replace(day=1) + relativedelta(months=k)
        if day <= calendar.monthrange(first.year, first.month)[1]:
            d = first.replace(day=day)
            if d >= today:
                return d
    return None


def next_weekday_strict_today(today, weekday):
    d = today + relativedelta(weekday=weekday)
    return d + dt.timedelta(days=7) if d == today else d


PHRASES = {
    "tomorrow": lambda t: t + dt.timedelta(days=1),
    "day after tomorrow": lambda t: t + dt.timedelta(days=2),
    "in 10 days": lambda t: t + dt.timedelta(days=10),
    "3 tuần nữa": lambda t: t + dt.timedelta(weeks=3),
    "next week": lambda t: t + relativedelta(days=+1, weekday=MO),
    "tuần sau": lambda t: t + relativedelta(days=+1, weekday=MO),
    "this weekend": lambda t: t if t.weekday() >= 5 else t + relativedelta(weekday=SA),
    "end of month": lambda t: t + relativedelta(day=31),
    "cuối tháng": lambda t: t + relativedelta(day=31),
    "next friday": lambda t: next_weekday_strict_today(t, FR),
    "this sunday": lambda t: t + relativedelta(weekday=SU),
    "chủ nhật này": lambda t: t + relativedelta(weekday=SU),
    "thứ 6": lambda t: t + relativedelta(weekday=FR),
    "thứ 2 tuần sau": lambda t: t + relativedelta(days=+1, weekday=MO),
    "thứ 6 tuần sau": lambda t: t + relativedelta(days=+1, weekday=MO) + dt.timedelta(days=4),
    "ngày 31": lambda t: day_of_month(t, 31),
    "ngày 29": lambda t: day_of_month(t, 29),
    "29/2": lambda t: next_date(t, 2, 29),
    "31/12": lambda t: next_date(t, 12, 31),
    "1/1": lambda t: next_date(t, 1, 1),
    "feb 29th": lambda t: next_date(t, 2, 29),
    "15 tháng 4": lambda t: next_date(t, 4, 15),
}


def todays():
    days = set()
    d = dt.date(2027, 12, 1)
    while d <= dt.date(2028, 3, 31):
        days.add(d)
        d += dt.timedelta(days=1)
    for year in range(2026, 2030):
        for month in range(1, 13):
            last = calendar.monthrange(year, month)[1]
            for day in (1, 2, last - 1, last):
                days.add(dt.date(year, month, day))
    return sorted(days)


print("# today, then the date each phrase of the header names on that day (none: no date)")
print("\t".join(["today"] + list(PHRASES)))
for t in todays():
    row = [t.isoformat()]
    for phrase, meaning in PHRASES.items():
        d = meaning(t)
        row.append(d.isoformat() if d else "none")
    print("\t".join(row))
