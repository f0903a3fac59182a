#!/usr/bin/python3
"""The next daily instant by Python's zoneinfo, for the cases given as arguments, each
"<zone> <local now, ISO> <fold of now> <minute of day>". Prints "<now ms> <next ms>" a line.
A wall time is read with fold 0 (PEP 495): in an overlap the earlier instant, in a gap the offset
before it, so the time moves forward by the gap. The next daily instant is today's wall time if
it lies strictly after now, else tomorrow's."""
import sys
from datetime import datetime, time, timedelta
from zoneinfo import ZoneInfo


def ms(dt):
    return int(dt.timestamp()) * 1000 + dt.microsecond // 1000


for case in sys.argv[1:]:
    zone_name, local_now, fold, minute = case.split()
    zone = ZoneInfo(zone_name)
    now = datetime.fromisoformat(local_now).replace(tzinfo=zone, fold=int(fold))
    wall = time(int(minute) // 60, int(minute) % 60)
    day = now.date()
    while True:
        at = datetime.combine(day, wall, tzinfo=zone)
        if ms(at) > ms(now):
            break
        day += timedelta(days=1)
    print(ms(now), ms(at))
