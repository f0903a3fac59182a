#!/usr/bin/env python3
# Writes the checksum of each shipped migration script (SHA-256 of the name, a line feed and the
# script), computed apart from the C++ code, so a test notices an edited script. A retired
# migration's script is gone from the build; its line stays as it was recorded when it shipped,
# since files that ran it carry that checksum in their history.
import hashlib
import pathlib

here = pathlib.Path(__file__).resolve().parent
out_path = here / "migration_checksums.txt"
scripts = sorted((here.parent / "migrations").glob("V*__*.sql"), key=lambda p: int(p.stem[1:].split("__")[0]))
lines = {}
if out_path.exists():
    for line in out_path.read_text().splitlines():
        name, digest = line.split()
        lines[name] = digest
for script in scripts:
    lines[script.stem] = hashlib.sha256(script.stem.encode() + b"\n" + script.read_bytes()).hexdigest()
with open(out_path, "w") as out:
    for name in sorted(lines, key=lambda n: int(n[1:].split("__")[0])):
        out.write(f"{name} {lines[name]}\n")
