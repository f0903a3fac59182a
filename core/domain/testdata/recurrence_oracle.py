#!/usr/bin/python3
"""Writes recurrence_oracle.txt: occurrences of recurrence rules in several zones across
offset changes, expanded by python-dateutil's rrule (Debian's python3-dateutil) with Python's
zoneinfo on the zone files pinned in zoneinfo/ (pinned_zones.py).

A timed due starts at its instant read back as wall-clock time in its zone (a due in a skipped
hour moves forward); rules expand in wall-clock time and each occurrence is read with
zoneinfo's fold=0 (the earlier instant of a repeated time, the offset before a skipped one).
An all-day due ("-" as zone) starts at its date 00:00 UTC. The due is always the first
occurrence (see `series`).

Run with /usr/bin/python3 from this folder whenever the pinned zone files change; the output is
committed.

Lines: <zone>|<due>|<rule>|<from>|<to>|<occurrence instants in UTC, space separated>
"""
import datetime as dt

from dateutil import rrule

import pinned_zones

from zones_oracle import to_utc

UTC = dt.timezone.utc
FMT = "%Y-%m-%dT%H:%M:%S"

CASES = [
    ("America/New_York", "2026-03-01T09:00:00", "FREQ=DAILY",
     [("2026-03-05", "2026-03-12"), ("2026-10-28", "2026-11-05")]),
    ("America/New_York", "2026-03-07T02:30:00", "FREQ=DAILY",
     [("2026-03-06", "2026-03-10"), ("2026-10-30", "2026-11-03")]),
    ("America/New_York", "2026-03-08T02:30:00", "FREQ=DAILY;COUNT=5", [("2026-03-01", "2026-04-01")]),
    ("America/New_York", "2026-10-31T01:30:00", "FREQ=DAILY;COUNT=3", [("2026-10-01", "2026-12-01")]),
    ("Europe/Berlin", "2026-01-05T08:15:00", "FREQ=WEEKLY;BYDAY=MO,WE,FR",
     [("2026-03-23", "2026-04-03"), ("2030-10-21", "2030-11-01"), ("2039-03-20", "2039-04-01")]),
    ("Europe/London", "2025-03-30T01:30:00", "FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU", [("2025-01-01", "2031-01-01")]),
    ("Australia/Lord_Howe", "2026-04-05T01:00:00", "FREQ=MINUTELY;INTERVAL=20;COUNT=8",
     [("2026-04-04", "2026-04-06")]),
    ("America/New_York", "2026-03-07T20:00:00", "FREQ=HOURLY;INTERVAL=5", [("2026-03-07", "2026-03-10")]),
    ("America/Santiago", "2026-01-31T00:30:00", "FREQ=MONTHLY;BYMONTHDAY=31", [("2026-01-01", "2027-01-01")]),
    ("Europe/Dublin", "2026-01-30T23:00:00", "FREQ=MONTHLY;BYDAY=-1FR;COUNT=14", [("2026-01-01", "2028-01-01")]),
    ("Asia/Ho_Chi_Minh", "2026-05-12T07:00:00", "FREQ=MONTHLY;BYDAY=2TU;COUNT=10", [("2026-01-01", "2028-01-01")]),
    ("America/New_York", "2026-03-02T08:00:00", "FREQ=DAILY;UNTIL=20261105T120000Z",
     [("2026-10-28", "2026-11-10")]),
    ("America/New_York", "2026-03-02T08:00:00", "FREQ=DAILY;UNTIL=20261105T130000Z",
     [("2026-10-28", "2026-11-10")]),
    ("Pacific/Chatham", "2026-01-06T09:00:00", "FREQ=WEEKLY;INTERVAL=2;BYDAY=TU,TH;WKST=SU",
     [("2026-03-25", "2026-05-10")]),
    ("America/St_Johns", "2024-02-29T12:00:00", "FREQ=YEARLY", [("2024-01-01", "2041-01-01")]),
    ("Australia/Sydney", "2026-01-31T09:00:00", "FREQ=MONTHLY;BYMONTHDAY=-1;BYHOUR=8,20",
     [("2026-03-25", "2026-05-05"), ("2026-09-25", "2026-10-05")]),
    ("Europe/Berlin", "2026-01-30T17:00:00", "FREQ=MONTHLY;BYDAY=MO,TU,WE,TH,FR;BYSETPOS=-1",
     [("2026-01-01", "2027-01-01")]),
    ("-", "2026-01-03", "FREQ=WEEKLY;BYDAY=SA", [("2026-03-01", "2026-04-01")]),
    ("-", "2026-01-01", "FREQ=YEARLY;BYYEARDAY=1,-1", [("2026-01-01", "2030-01-01")]),
    ("-", "2026-01-31", "FREQ=MONTHLY;UNTIL=20260731", [("2026-01-01", "2027-01-01")]),
    ("-", "2024-02-29", "FREQ=DAILY;INTERVAL=3", [("2038-02-20", "2038-03-10")]),
    ("Europe/Berlin", "2016-01-01T00:00:07", "FREQ=MINUTELY;INTERVAL=7",
     [("2026-03-29T00:40:00", "2026-03-29T01:20:00")]),
    ("America/New_York", "2026-01-01T00:00:05", "FREQ=SECONDLY;INTERVAL=13",
     [("2026-03-08T06:59:00", "2026-03-08T07:01:00")]),
    ("America/Nuuk", "2036-01-01T23:30:00", "FREQ=DAILY", [("2038-03-25", "2038-03-30")]),
    ("Asia/Tehran", "2021-01-01T23:30:00", "FREQ=DAILY", [("2021-03-19", "2021-03-24"), ("2023-03-19", "2023-03-24")]),
    ("Africa/Casablanca", "2026-01-01T02:30:00", "FREQ=WEEKLY", [("2026-02-01", "2026-04-01")]),
    ("America/New_York", "2026-01-05T09:00:00", "FREQ=WEEKLY;BYDAY=MO;COUNT=4", [("2026-01-01", "2026-03-01")]),
    ("America/New_York", "2026-01-06T09:00:00", "FREQ=WEEKLY;BYDAY=MO;COUNT=3", [("2026-01-01", "2026-03-01")]),
    ("Europe/Berlin", "2026-01-01T10:00:00", "FREQ=DAILY;BYDAY=MO,TU,WE,TH,FR;BYHOUR=9,17;BYMINUTE=0,30",
     [("2026-03-27", "2026-03-31")]),
    ("-", "2026-01-30", "FREQ=YEARLY;BYMONTHDAY=30", [("2026-01-01", "2027-01-01")]),
    ("America/New_York", "2026-02-13T18:00:00", "FREQ=YEARLY;BYDAY=FR;BYMONTHDAY=13", [("2026-01-01", "2030-01-01")]),
    ("Europe/Berlin", "2026-03-31T10:00:00", "FREQ=YEARLY;BYMONTHDAY=-1;BYSETPOS=3,-1;COUNT=5",
     [("2026-01-01", "2030-01-01")]),
    # Dues that their rule does not produce: due on a Tuesday, every Monday.
    ("-", "2026-03-10", "FREQ=WEEKLY;BYDAY=MO", [("2026-03-09", "2026-03-18"), ("2026-03-11", "2026-04-01")]),
    ("-", "2026-03-10", "FREQ=WEEKLY;BYDAY=MO;COUNT=2", [("2026-03-01", "2026-05-01")]),
    ("-", "2026-03-10", "FREQ=WEEKLY;BYDAY=MO;COUNT=1", [("2026-03-01", "2026-05-01")]),
    ("-", "2026-03-10", "FREQ=WEEKLY;BYDAY=MO;UNTIL=20260302", [("2026-03-01", "2026-05-01")]),
    ("America/New_York", "2026-03-03T09:00:00", "FREQ=WEEKLY;BYDAY=MO", [("2026-03-01", "2026-03-24")]),
    ("America/New_York", "2026-03-03T09:00:00", "FREQ=WEEKLY;BYDAY=MO;COUNT=2", [("2026-03-01", "2026-04-01")]),
    ("Europe/Berlin", "2026-03-10T09:00:00", "FREQ=WEEKLY;BYDAY=MO;UNTIL=20260301T000000Z",
     [("2026-03-01", "2026-05-01")]),
    ("America/New_York", "2026-03-08T02:30:00", "FREQ=WEEKLY;BYDAY=SU,TU;BYHOUR=9;COUNT=3",
     [("2026-03-01", "2026-04-01")]),
]


def series(rule, start):
    """The occurrences of `rule` from `start`, the start first.

    dateutil leaves out a start that the rule does not produce (due on a Tuesday, every Monday)
    and counts COUNT from the first match. RFC 5545 (3.3.10) counts DTSTART as the first
    occurrence whatever the rule says, COUNT included, and an UNTIL before it leaves it alone:
    such a start is added here, and the rule is asked for one occurrence fewer.
    """
    items = rrule.rrulestr(rule, dtstart=start)
    if next(iter(items.replace(count=None, until=start)), None) == start:
        yield from items
        return
    yield start
    parts = dict(part.split("=", 1) for part in rule.upper().split(";"))
    count = int(parts["COUNT"]) if "COUNT" in parts else None
    if count is None:
        yield from items
    elif count > 1:
        yield from items.replace(count=count - 1)


def parse(text):
    if "T" in text:
        return dt.datetime.strptime(text, FMT)
    return dt.datetime.strptime(text, "%Y-%m-%d")


def main():
    lines = []
    for zone_name, due, rule, windows in CASES:
        if zone_name == "-":
            start = parse(due)  # naive: wall-clock time that is UTC
            zone = None
        else:
            zone = pinned_zones.zone(zone_name)
            start = to_utc(zone, parse(due)).astimezone(zone).replace(tzinfo=None).replace(tzinfo=zone)
        for lo, hi in windows:
            lo_u = parse(lo).replace(tzinfo=UTC)
            hi_u = parse(hi).replace(tzinfo=UTC)
            found = []
            for occ in series(rule, start):
                u = occ.replace(tzinfo=UTC) if zone is None else occ.astimezone(UTC)
                if occ.replace(tzinfo=None) > hi_u.replace(tzinfo=None) + dt.timedelta(days=2):
                    break
                if lo_u <= u < hi_u:
                    found.append(u.strftime(FMT))
            lines.append("|".join([zone_name, due, rule, lo_u.strftime(FMT), hi_u.strftime(FMT), " ".join(found)]))
    with open("recurrence_oracle.txt", "w") as f:
        f.write(pinned_zones.header("recurrence_oracle.py", dateutil=True))
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
