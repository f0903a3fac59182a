"""The zone files pinned for tests (zoneinfo/, made by make_zoneinfo.py), for the oracle
scripts: each zone is read from its pinned file, never from the machine's tzdata nor from a
tzdata Python package, and each oracle file starts with a line naming the tools and the data
it was made with."""
import os
import sys
import zoneinfo

FOLDER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "zoneinfo")

# Nothing may fall back to the machine's folders.
zoneinfo.reset_tzpath([FOLDER])

_zones = {}


def zone(name):
    """The pinned zone of that name; one object per name, as zoneinfo.ZoneInfo keeps them."""
    if name not in _zones:
        with open(os.path.join(FOLDER, name), "rb") as f:
            _zones[name] = zoneinfo.ZoneInfo.from_file(f, key=name)
    return _zones[name]


def version():
    with open(os.path.join(FOLDER, "+VERSION")) as f:
        return f.read().strip()


def header(script, dateutil=False):
    """'# made by <script> with Python 3.11.2 zoneinfo[ and python-dateutil 2.8.2] on tzdata
    2026f (pinned)'; readers skip lines starting with '#'."""
    tools = f"Python {sys.version.split()[0]} zoneinfo"
    if dateutil:
        import dateutil as du
        tools += f" and python-dateutil {du.__version__}"
    return f"# made by {script} with {tools} on tzdata {version()} (pinned)\n"
