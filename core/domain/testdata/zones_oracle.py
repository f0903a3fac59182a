#!/usr/bin/python3
"""Writes zones_oracle.txt: wall-clock to UTC answers and UTC to wall-clock readings around
every offset change of a set of zones from 2000 to 2040, computed with Python's zoneinfo on
the zone files pinned in zoneinfo/ (pinned_zones.py). A skipped wall-clock time is read with
the offset of the first existing time found stepping back 15 minutes at a time (at most 16
steps); a repeated one takes the earlier instant.

Run with /usr/bin/python3 from this folder whenever the pinned zone files change; the output is
committed.

Lines:  L <zone> <local> <utc or "none">   and   U <zone> <utc> <local>
"""
import datetime as dt

import pinned_zones

ZONES = [
    "America/New_York", "Europe/Berlin", "Europe/Dublin", "Australia/Lord_Howe",
    "Australia/Sydney", "America/Santiago", "America/Nuuk", "Pacific/Apia", "Asia/Tehran",
    "Africa/Casablanca", "Pacific/Chatham", "America/St_Johns", "Europe/Moscow",
    "Asia/Ho_Chi_Minh",
]
UTC = dt.timezone.utc
START = dt.datetime(2000, 1, 1, tzinfo=UTC)
END = dt.datetime(2041, 1, 1, tzinfo=UTC)
FMT = "%Y-%m-%dT%H:%M:%S"


def offset(zone, u):
    return u.astimezone(zone).utcoffset()


def transitions(zone):
    out = []
    step = dt.timedelta(hours=1)
    t = START
    prev = offset(zone, t)
    while t < END:
        nxt = t + step
        cur = offset(zone, nxt)
        if cur != prev:
            lo, hi = t, nxt  # offset(lo) == prev, offset(hi) == cur
            while hi - lo > dt.timedelta(seconds=1):
                mid = lo + (hi - lo) / 2
                mid = mid.replace(microsecond=0)
                if offset(zone, mid) == prev:
                    lo = mid
                else:
                    hi = mid
            out.append((hi, prev, cur))
            prev = cur
        t = nxt
    return out


def instants(zone, local):
    """Every UTC instant whose wall-clock reading in zone is local."""
    found = set()
    for fold in (0, 1):
        u = local.replace(tzinfo=zone, fold=fold).astimezone(UTC)
        if u.astimezone(zone).replace(tzinfo=None) == local:
            found.add(u)
    return found


def to_utc(zone, local):
    found = instants(zone, local)
    if found:
        return min(found)
    for step in range(1, 17):
        earlier = local - dt.timedelta(minutes=15 * step)
        found = instants(zone, earlier)
        if found:
            first = min(found)
            off = earlier - first.replace(tzinfo=None)
            return (local - off).replace(tzinfo=UTC)
    return None


def main():
    deltas = [dt.timedelta(minutes=m) for m in (-61, -60, -30, -15, -1, 0, 1, 15, 30, 45, 59, 60, 61, 90)]
    deltas.append(dt.timedelta(seconds=-1))
    lines = []
    for name in ZONES:
        zone = pinned_zones.zone(name)
        changes = transitions(zone)
        samples = set()
        for at, before, after in changes:
            for base in (at + before, at + after):
                for d in deltas:
                    samples.add((base + d).replace(tzinfo=None))
            for d in (-1, 0, 1):
                u = at + dt.timedelta(seconds=d)
                lines.append(f"U {name} {u.strftime(FMT)} {u.astimezone(zone).strftime(FMT)}")
        # A zone without changes in the range still gets a few readings.
        for month in (1, 7):
            samples.add(dt.datetime(2026, month, 15, 12, 0))
        for local in sorted(samples):
            u = to_utc(zone, local)
            lines.append(f"L {name} {local.strftime(FMT)} {u.strftime(FMT) if u else 'none'}")
    with open("zones_oracle.txt", "w") as f:
        f.write(pinned_zones.header("zones_oracle.py"))
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
