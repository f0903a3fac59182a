#!/usr/bin/env python3
# Writes the checksum of each shipped migration script (SHA-256 of the name, a line feed and the
# script), computed apart from the C++ code, so a test notices an edited script.
import hashlib
import pathlib

here = pathlib.Path(__file__).resolve().parent
scripts = sorted((here.parent / "migrations").glob("V*__*.sql"), key=lambda p: int(p.stem[1:].split("__")[0]))
with open(here / "migration_checksums.txt", "w") as out:
    for script in scripts:
        digest = hashlib.sha256(script.stem.encode() + b"\n" + script.read_bytes()).hexdigest()
        out.write(f"{script.stem} {digest}\n")
