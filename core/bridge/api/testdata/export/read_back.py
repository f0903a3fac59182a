"""Reads a CSV and a JSON readable export with Python's own parsers and prints each task once,
as a JSON array per line: list, title, parent title, notes, due date, due time, repeat,
priority, starred, done, estimate, deadline. Fails when the two documents disagree."""
import csv
import json
import sys

GUARDED = ("=", "+", "-", "@", "\t", "\r")


def unguard(cell):
    if cell.startswith("'") and cell[1:2] in GUARDED and cell[1:2] != "":
        return cell[1:]
    return cell


def from_csv(path):
    with open(path, encoding="utf-8-sig", newline="") as f:
        rows = list(csv.reader(f))
    header, rows = rows[0], rows[1:]
    assert header == ["list", "title", "parent", "notes", "due_date", "due_time", "repeat", "priority",
                      "starred", "done", "estimate_min", "deadline"], header
    out = []
    for r in rows:
        out.append([unguard(r[0]), unguard(r[1]), unguard(r[2]), unguard(r[3]), r[4], r[5],
                    unguard(r[6]) or None, int(r[7]), r[8] == "true", r[9] == "true",
                    int(r[10]) if r[10] else None, r[11] or None])
    return out


def from_json(path):
    with open(path, encoding="utf-8") as f:
        doc = json.load(f)
    assert doc["format"] == "brimgorn-export" and doc["version"] == 1
    titles = {t["id"]: t["title"] for l in doc["lists"] for t in l["tasks"]}
    out = []
    for l in doc["lists"]:
        for t in l["tasks"]:
            out.append([l["name"], t["title"], titles.get(t["parent"], "") if t["parent"] else "", t["notes"],
                        t["due_date"], t["due_time"], t["repeat"], t["priority"], t["starred"], t["done"],
                        t["estimate_min"], t["deadline"]])
    return out


def main():
    a, b = from_csv(sys.argv[1]), from_json(sys.argv[2])
    if a != b:
        print("csv and json differ:", a, b, file=sys.stderr)
        return 1
    for row in a:
        print(json.dumps(row, ensure_ascii=False))
    return 0


if __name__ == "__main__":
    sys.exit(main())
