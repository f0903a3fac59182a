#!/usr/bin/python3
"""Writes occurrences_oracle.txt: the occurrences of tasks in a time range and the reminders
they fire, for dues and device zones on both sides of offset changes. Rules are expanded by
python-dateutil's rrule (Debian's python3-dateutil), wall-clock times read with Python's
zoneinfo on the zone files pinned in zoneinfo/ (pinned_zones.py).

What a task's occurrences are:
- the rule expands over the range widened by a day on each side, keeping the first 1000
  results in the expander's order, then sorted by instant; without a rule, the due alone;
  the due is always the first occurrence, also where the rule does not produce it
  (recurrence_oracle.series);
- a timed occurrence is its instant (zoneinfo's fold=0) and that instant's wall-clock reading
  in the due's zone (a due without a rule keeps its own wall-clock time); an all-day
  occurrence is its date (the rule runs on UTC dates);
- an occurrence equal to the one before it is dropped, and so is one dated before
  completed_until;
- a timed occurrence is kept when from <= instant < to; an all-day one when its day on the
  device's wall clock (start and end read as zones_oracle.to_utc does) overlaps the range.
Reminders: over [from, from + 14 days), occurrences up to that end plus the longest lead;
base = the timed instant, or the day's start plus the all-day minutes on the device's wall
clock; each offset (minutes) added; sorted by instant then date (none first); one per instant;
a snooze end S inside the window drops every reminder at or before S and goes first.

Run with /usr/bin/python3 from this folder whenever the pinned zone files change; the output is
committed.

Lines:
O|<due zone or ->|<due>|<rule or ->|<completed_until or ->|<device zone>|<from>|<to>|<occurrences>
  occurrences: "YYYY-MM-DD" (all-day) or "<local>=<utc>" (timed), space separated
R|<due zone or ->|<due>|<rule or ->|<completed_until or ->|<device zone>|<offsets>|<all-day minutes>|<snooze end or ->|<from>|<reminders>
  reminders: "<utc>@<date or ->", space separated
"""
import datetime as dt

import pinned_zones

from recurrence_oracle import series
from zones_oracle import to_utc

UTC = dt.timezone.utc
FMT = "%Y-%m-%dT%H:%M:%S"
DAY = dt.timedelta(days=1)
LIMIT = 1000

OCCURRENCES = [
    # due zone, due, rule, completed_until, device zone, [(from, to)]
    ("America/New_York", "2026-03-01T09:00:00", "FREQ=DAILY", "-", "Europe/Berlin",
     [("2026-03-06T00:00:00", "2026-03-12T00:00:00"), ("2026-10-30T12:00:00", "2026-11-03T14:00:00")]),
    ("America/New_York", "2026-03-01T09:00:00", "FREQ=DAILY", "2026-03-09", "Europe/Berlin",
     [("2026-03-06T00:00:00", "2026-03-12T00:00:00")]),
    ("Europe/Berlin", "2026-01-05T08:15:00", "FREQ=WEEKLY;BYDAY=MO,TH", "-", "Asia/Tokyo",
     [("2026-03-26T06:00:00", "2026-04-03T00:00:00"), ("2026-10-22T00:00:00", "2026-10-27T06:15:00")]),
    ("-", "2026-01-03", "FREQ=WEEKLY;BYDAY=SA", "-", "Pacific/Kiritimati",
     [("2026-03-06T12:00:00", "2026-03-06T13:00:00"), ("2026-03-07T10:00:00", "2026-03-08T00:00:00")]),
    ("-", "2026-01-03", "FREQ=WEEKLY;BYDAY=SA", "-", "Pacific/Pago_Pago",
     [("2026-03-08T00:00:00", "2026-03-08T06:00:00"), ("2026-03-07T00:00:00", "2026-03-07T11:00:00")]),
    ("-", "2026-03-01", "FREQ=DAILY", "2026-03-08", "America/New_York",
     [("2026-03-07T12:00:00", "2026-03-10T06:00:00"), ("2026-10-31T03:00:00", "2026-11-02T05:00:00")]),
    ("-", "2026-03-02", "FREQ=HOURLY;INTERVAL=6", "-", "Europe/London",
     [("2026-03-28T00:00:00", "2026-03-31T00:00:00")]),
    ("America/New_York", "2026-03-08T00:30:00", "FREQ=HOURLY", "-", "America/New_York",
     [("2026-03-08T05:00:00", "2026-03-08T09:00:00")]),
    ("Australia/Lord_Howe", "2026-10-04T02:15:00", "-", "-", "Etc/UTC",
     [("2026-10-03T00:00:00", "2026-10-05T00:00:00"), ("2026-10-03T15:45:00", "2026-10-03T15:46:00")]),
    ("-", "2026-10-25", "-", "-", "Asia/Ho_Chi_Minh",
     [("2026-10-24T16:59:59", "2026-10-24T17:00:00"), ("2026-10-25T17:00:00", "2026-10-26T00:00:00"),
      ("2026-10-24T16:59:59", "2026-10-24T17:00:01")]),
    ("Europe/Dublin", "2026-01-30T23:00:00", "FREQ=MONTHLY;BYDAY=-1FR", "2026-05-01", "America/Santiago",
     [("2026-01-01T00:00:00", "2027-01-01T00:00:00")]),
    ("Australia/Sydney", "2026-01-31T09:00:00", "FREQ=MONTHLY;BYMONTHDAY=-1;BYHOUR=8,20", "-", "Australia/Sydney",
     [("2026-03-30T00:00:00", "2026-05-01T00:00:00"), ("2026-01-30T00:00:00", "2026-02-02T00:00:00")]),
    # Dues that their rule does not produce (Tuesday, every Monday), across New York's clock
    # change of 2026-03-08.
    ("-", "2026-03-03", "FREQ=WEEKLY;BYDAY=MO", "-", "America/New_York",
     [("2026-03-02T05:00:00", "2026-03-17T04:00:00"), ("2026-03-03T04:59:59", "2026-03-03T05:00:00")]),
    ("-", "2026-03-03", "FREQ=WEEKLY;BYDAY=MO", "2026-03-04", "America/New_York",
     [("2026-03-02T05:00:00", "2026-03-17T04:00:00")]),
    ("America/New_York", "2026-03-03T09:00:00", "FREQ=WEEKLY;BYDAY=MO", "-", "Europe/Berlin",
     [("2026-03-02T00:00:00", "2026-03-17T00:00:00"), ("2026-03-03T14:00:00", "2026-03-03T14:00:01")]),
    ("America/New_York", "2026-03-03T09:00:00", "FREQ=WEEKLY;BYDAY=MO;COUNT=2", "-", "Europe/Berlin",
     [("2026-03-01T00:00:00", "2026-04-01T00:00:00")]),
    ("America/New_York", "2026-03-03T09:00:00", "FREQ=WEEKLY;BYDAY=MO;UNTIL=20260301T000000Z", "-",
     "America/New_York", [("2026-03-01T00:00:00", "2026-04-01T00:00:00")]),
]

REMINDERS = [
    # due zone, due, rule, completed_until, device zone, offsets, all-day minutes, snooze end, from
    ("America/New_York", "2026-03-01T09:00:00", "FREQ=DAILY", "-", "Europe/Berlin", [0, -1440], 540, "-",
     "2026-03-05T00:00:00"),
    ("-", "2026-03-01", "FREQ=DAILY", "-", "America/New_York", [0, -30], 540, "-", "2026-03-01T12:00:00"),
    ("-", "2026-03-02", "FREQ=WEEKLY;BYDAY=MO", "-", "Europe/London", [-1440, 0], 0, "-", "2026-03-20T00:00:00"),
    ("Europe/Berlin", "2026-03-02T09:00:00", "FREQ=DAILY", "-", "Europe/Berlin", [-10], 540, "2026-03-27T08:00:00",
     "2026-03-25T00:00:00"),
    ("Europe/Berlin", "2026-01-05T18:30:00", "FREQ=WEEKLY;BYDAY=MO,WE", "2026-03-25", "Asia/Ho_Chi_Minh", [0, -60],
     540, "-", "2026-03-20T00:00:00"),
    ("America/Santiago", "2026-01-15T07:00:00", "FREQ=MONTHLY", "-", "America/Santiago", [-10080, -20160], 540, "-",
     "2026-03-30T00:00:00"),
    ("Australia/Lord_Howe", "2026-10-04T02:15:00", "-", "-", "Australia/Lord_Howe", [0, -15, -1440], 540,
     "2026-10-02T00:00:00", "2026-09-30T00:00:00"),
    ("-", "2026-10-25", "-", "-", "Europe/Berlin", [0, -1440, -4320], 150, "-", "2026-10-20T00:00:00"),
    # The reminders of a first occurrence that the rule does not produce, across a clock change.
    ("America/New_York", "2026-03-03T09:00:00", "FREQ=WEEKLY;BYDAY=MO", "-", "America/New_York", [0, -60], 540,
     "-", "2026-03-02T00:00:00"),
    ("-", "2026-03-03", "FREQ=WEEKLY;BYDAY=MO", "-", "America/New_York", [0, -1440], 540, "-",
     "2026-03-01T12:00:00"),
    ("-", "2026-03-03", "FREQ=WEEKLY;BYDAY=MO", "2026-03-04", "America/New_York", [0], 540, "-",
     "2026-03-01T12:00:00"),
]


def parse(text):
    if "T" in text:
        return dt.datetime.strptime(text, FMT)
    return dt.datetime.strptime(text, "%Y-%m-%d")


def utc(text):
    return parse(text).replace(tzinfo=UTC)


def fmt(u):
    return u.astimezone(UTC).strftime(FMT)


def day_start(zone, date):
    return to_utc(zone, dt.datetime(date.year, date.month, date.day))


class Occ:
    def __init__(self, at, date, local=None):
        self.at, self.date, self.local = at, date, local

    def key(self):
        # An all-day occurrence is its date alone.
        return (self.date,) if self.local is None else (self.at, self.local)

    def text(self):
        if self.local is None:
            return self.date.isoformat()
        return self.local.strftime(FMT) + "=" + fmt(self.at)


def expand(zone_name, due, rule, lo, hi):
    if zone_name == "-":
        zone = None
        start = parse(due)
    else:
        zone = pinned_zones.zone(zone_name)
        start = to_utc(zone, parse(due)).astimezone(zone).replace(tzinfo=None).replace(tzinfo=zone)
    if rule == "-":
        if zone is None:
            return [Occ(start.replace(tzinfo=UTC), start.date())]
        # The due's own wall-clock time, even inside a skipped hour.
        return [Occ(to_utc(zone, parse(due)), parse(due).date(), parse(due))]
    found = []
    for occ in series(rule, start):
        if occ.replace(tzinfo=None) > hi.replace(tzinfo=None) + 2 * DAY:
            break
        u = occ.replace(tzinfo=UTC) if zone is None else occ.astimezone(UTC)
        if not (lo <= u < hi):
            continue
        if zone is None:
            found.append(Occ(u, occ.date()))
        else:
            local = u.astimezone(zone).replace(tzinfo=None)
            found.append(Occ(u, local.date(), local))
        if len(found) >= LIMIT:
            break
    return sorted(found, key=lambda o: o.at)


def occurrences(zone_name, due, rule, cu, device, lo, hi):
    if lo >= hi:
        return []
    found = expand(zone_name, due, rule, lo - DAY, hi + DAY)
    done = None if cu == "-" else parse(cu).date()
    out = []
    for i, o in enumerate(found):
        if i > 0 and o.key() == found[i - 1].key():
            continue
        if done is not None and o.date < done:
            continue
        if o.local is not None:
            if lo <= o.at < hi:
                out.append(o)
        else:
            start = day_start(device, o.date)
            end = day_start(device, o.date + DAY)
            if start is not None and end is not None and start < hi and end > lo:
                out.append(o)
    return out


def reminders(zone_name, due, rule, cu, device, offsets, minutes, snooze, lo):
    horizon = lo + 14 * DAY
    lead = max(-m for m in offsets) * 60
    out = []
    for o in occurrences(zone_name, due, rule, cu, device, lo, horizon + dt.timedelta(seconds=lead)):
        if o.local is not None:
            base = o.at
        else:
            day = o.date + dt.timedelta(minutes=minutes)
            base = to_utc(device, dt.datetime(day.year, day.month, day.day) + dt.timedelta(minutes=minutes % 1440))
        for m in offsets:
            at = base + dt.timedelta(minutes=m)
            if lo <= at < horizon:
                out.append((at, o.date))
    out.sort(key=lambda r: (r[0], r[1] is not None, r[1] or dt.date.min))
    kept = []
    for r in out:
        if not kept or kept[-1][0] != r[0]:
            kept.append(r)
    if snooze != "-":
        s = utc(snooze)
        if lo <= s < horizon:
            kept = [(s, None)] + [r for r in kept if r[0] > s]
    return kept


def main():
    lines = []
    for zone_name, due, rule, cu, device_name, windows in OCCURRENCES:
        device = pinned_zones.zone(device_name)
        for lo, hi in windows:
            found = occurrences(zone_name, due, rule, cu, device, utc(lo), utc(hi))
            lines.append("|".join(["O", zone_name, due, rule, cu, device_name, lo, hi,
                                   " ".join(o.text() for o in found)]))
    for zone_name, due, rule, cu, device_name, offsets, minutes, snooze, lo in REMINDERS:
        device = pinned_zones.zone(device_name)
        found = reminders(zone_name, due, rule, cu, device, offsets, minutes, snooze, utc(lo))
        lines.append("|".join(["R", zone_name, due, rule, cu, device_name, ",".join(str(m) for m in offsets),
                               str(minutes), snooze, lo,
                               " ".join(fmt(at) + "@" + (d.isoformat() if d else "-") for at, d in found)]))
    with open("occurrences_oracle.txt", "w") as f:
        f.write(pinned_zones.header("occurrences_oracle.py", dateutil=True))
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
