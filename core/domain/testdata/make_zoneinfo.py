#!/usr/bin/python3
"""Copies the TZif files of every zone the tests name from this machine's tzdata into
zoneinfo/, and writes the tzdata version (the first line of tzdata.zi) to zoneinfo/+VERSION.

The tests and the oracle scripts beside this one read these files, never the machine's, so an
update of tzdata cannot move what they expect. After running this, run every oracle script
that reads them again (those importing pinned_zones: zones_oracle.py, recurrence_oracle.py,
occurrences_oracle.py here, make_due_instants.py and make_calendar_days.py in
core/bridge/api/testdata) and commit the zone files with the oracles they made.

Run with /usr/bin/python3 from this folder. A link ("US/Eastern") is copied as a file under
its own name.
"""
import os
import shutil

SOURCE = "/usr/share/zoneinfo"
TARGET = os.path.join(os.path.dirname(os.path.abspath(__file__)), "zoneinfo")

ZONES = [
    "Africa/Casablanca", "America/New_York", "America/Nuuk", "America/Santiago", "America/St_Johns",
    "Asia/Ho_Chi_Minh", "Asia/Kathmandu", "Asia/Tehran", "Asia/Tokyo", "Australia/Lord_Howe",
    "Australia/Sydney", "Etc/GMT+5", "Etc/GMT-14", "Etc/GMT-2", "Etc/UTC", "Europe/Athens", "Europe/Berlin",
    "Europe/Dublin", "Europe/London", "Europe/Moscow", "Europe/Paris", "Pacific/Apia", "Pacific/Chatham",
    "Pacific/Kiritimati", "Pacific/Pago_Pago", "US/Eastern", "UTC",
]


def version():
    with open(os.path.join(SOURCE, "tzdata.zi")) as f:
        words = f.readline().split()
    if words[:2] != ["#", "version"] or len(words) != 3:
        raise SystemExit("tzdata.zi does not start with its version")
    return words[2]


def main():
    found = version()
    for name in ZONES:
        target = os.path.join(TARGET, name)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        with open(os.path.join(SOURCE, name), "rb") as f:
            data = f.read()
        if not data.startswith(b"TZif"):
            raise SystemExit(f"{name} is not a TZif file")
        with open(target, "wb") as f:
            f.write(data)
    with open(os.path.join(TARGET, "+VERSION"), "w") as f:
        f.write(found + "\n")
    print(f"pinned {len(ZONES)} zones of tzdata {found}")


if __name__ == "__main__":
    main()
