#!/usr/bin/python3
"""Writes calendar_days.txt: what the calendar lists for one task over a range of whole days of
the device zone, with rules expanded by python-dateutil and wall-clock times read by Python's
zoneinfo on the zone files pinned for tests, through the occurrence oracle of
core/domain/testdata (its `occurrences`).

The range is [local midnight of the first day, local midnight of the day after the last) in the
device zone. Each occurrence is listed under its calendar date (an all-day date, or the device
zone's date of a timed instant) with its own date (the all-day date, or the wall-clock date in
the due's zone) and its instant; by calendar date, all-day first, then by instant.

Run with /usr/bin/python3 from this folder whenever the pinned zone files change; the output is
committed.

Lines:  <due zone or ->|<due>|<rule or ->|<device zone>|<first day>|<last day>|<entries>
  entries: "<date>/<own date>/<unix ms or ->", space separated
"""
import datetime as dt
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../../domain/testdata"))
import pinned_zones  # noqa: E402
from occurrences_oracle import occurrences  # noqa: E402
from zones_oracle import to_utc  # noqa: E402

UTC = dt.timezone.utc
DAY = dt.timedelta(days=1)
EPOCH = dt.datetime(1970, 1, 1, tzinfo=UTC)

CASES = [
    # due zone, due, rule, device zone, first day, last day
    ("America/New_York", "2026-03-01T09:00:00", "FREQ=DAILY", "Europe/Berlin", "2026-03-06", "2026-03-12"),
    ("America/New_York", "2026-03-01T09:00:00", "FREQ=DAILY", "Europe/Berlin", "2026-10-24", "2026-11-03"),
    ("America/New_York", "2026-03-01T21:30:00", "FREQ=DAILY", "Asia/Tokyo", "2026-03-06", "2026-03-10"),
    ("Europe/Berlin", "2026-01-05T08:15:00", "FREQ=WEEKLY;BYDAY=MO,TH", "Asia/Tokyo", "2026-03-25", "2026-04-03"),
    ("America/New_York", "2026-03-08T00:30:00", "FREQ=HOURLY", "America/New_York", "2026-03-08", "2026-03-08"),
    ("America/New_York", "2026-11-01T00:30:00", "FREQ=HOURLY;INTERVAL=2", "America/New_York", "2026-11-01",
     "2026-11-01"),
    ("-", "2026-03-01", "FREQ=DAILY", "America/New_York", "2026-03-07", "2026-03-10"),
    ("-", "2026-01-03", "FREQ=WEEKLY;BYDAY=SA", "Pacific/Kiritimati", "2026-03-06", "2026-03-08"),
    ("Europe/Dublin", "2026-01-30T23:00:00", "FREQ=MONTHLY;BYDAY=-1FR", "America/Santiago", "2026-01-01",
     "2026-12-31"),
    ("Australia/Sydney", "2026-01-31T09:00:00", "FREQ=MONTHLY;BYMONTHDAY=-1;BYHOUR=8,20", "Australia/Sydney",
     "2026-03-30", "2026-05-01"),
    ("Australia/Lord_Howe", "2026-10-04T02:15:00", "-", "Etc/UTC", "2026-10-03", "2026-10-03"),
    ("Europe/Berlin", "2026-03-29T02:30:00", "-", "Europe/Berlin", "2026-03-29", "2026-03-29"),
    ("-", "2026-10-25", "-", "Asia/Ho_Chi_Minh", "2026-10-25", "2026-10-25"),
    # Due on a Tuesday, every Monday: the due is the first occurrence.
    ("-", "2026-03-03", "FREQ=WEEKLY;BYDAY=MO", "America/New_York", "2026-03-01", "2026-03-16"),
    ("America/New_York", "2026-03-03T21:30:00", "FREQ=WEEKLY;BYDAY=MO;COUNT=2", "Asia/Tokyo", "2026-03-01",
     "2026-03-31"),
]


def day(text):
    return dt.date.fromisoformat(text)


def midnight(zone, date):
    return to_utc(zone, dt.datetime(date.year, date.month, date.day))


def ms(u):
    return (u - EPOCH) // dt.timedelta(milliseconds=1)


def main():
    lines = []
    for zone_name, due, rule, device_name, first, last in CASES:
        device = pinned_zones.zone(device_name)
        lo = midnight(device, day(first))
        hi = midnight(device, day(last) + DAY)
        found = occurrences(zone_name, due, rule, "-", device, lo, hi)
        rows = []
        for o in found:
            if o.local is None:
                rows.append((o.date, None, o.date))
            else:
                rows.append((o.at.astimezone(device).date(), o.at, o.date))
        rows.sort(key=lambda r: (r[0], r[1] is not None, r[1] or EPOCH))
        entries = " ".join(f"{c.isoformat()}/{own.isoformat()}/{'-' if at is None else ms(at)}" for c, at, own in rows)
        lines.append("|".join([zone_name, due, rule, device_name, first, last, entries]))
    with open("calendar_days.txt", "w") as f:
        f.write(pinned_zones.header("make_calendar_days.py", dateutil=True))
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
