#!/usr/bin/python3
"""Writes due_instants.txt: the UTC instant (Unix ms) of local due times in IANA zones, by
Python's zoneinfo on the zone files pinned for tests (core/domain/testdata/pinned_zones.py), as
an independent check of the core's conversion. A time that occurs twice
takes the earlier instant and a skipped one the offset before the jump (fold=0 does both).

Each line: kind zone date time ms. "once" is a one-off due at that time; "daily" is a daily
task due the day before at that time, completed once, whose open occurrence is that day.
Run with /usr/bin/python3 from this folder whenever the pinned zone files change."""
import os
import sys
from datetime import datetime, timedelta, timezone

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../../domain/testdata"))
import pinned_zones  # noqa: E402

CASES = [
    ("once", "America/New_York", "2024-07-04", "09:30"),
    ("once", "America/New_York", "2024-03-10", "02:30"),  # skipped: clocks go forward
    ("once", "America/New_York", "2024-11-03", "01:30"),  # repeated: clocks go back
    ("once", "Asia/Kathmandu", "2024-01-15", "23:45"),
    ("once", "Australia/Lord_Howe", "2024-04-07", "01:45"),
    ("once", "Pacific/Kiritimati", "2024-12-31", "00:00"),
    ("once", "Europe/London", "1969-12-31", "23:59"),
    ("daily", "America/New_York", "2024-03-10", "09:00"),
    ("daily", "Europe/Berlin", "2024-10-27", "02:30"),
]

with open("due_instants.txt", "w") as out:
    out.write(pinned_zones.header("make_due_instants.py"))
    for kind, zone, day, time in CASES:
        local = datetime.fromisoformat(f"{day}T{time}").replace(tzinfo=pinned_zones.zone(zone), fold=0)
        ms = (local - datetime(1970, 1, 1, tzinfo=timezone.utc)) // timedelta(milliseconds=1)
        out.write(f"{kind} {zone} {day} {time} {ms}\n")
