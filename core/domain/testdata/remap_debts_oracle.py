"""Renumbers the task ids of a split body's debts with Python's own JSON and UUID readers.

Arguments: the body text, then old=new id pairs. Prints the rewritten body, or the body as it
was when it is not a JSON object with a "debts" array.
"""
import json
import sys
import uuid


def main():
    body = sys.argv[1]
    renumbered = {}
    for pair in sys.argv[2:]:
        old, new = pair.split("=")
        renumbered[uuid.UUID(old)] = uuid.UUID(new)
    try:
        value = json.loads(body)
    except ValueError:
        print(body, end="")
        return
    if not isinstance(value, dict) or not isinstance(value.get("debts"), list):
        print(body, end="")
        return
    for debt in value["debts"]:
        if not isinstance(debt, dict) or "task_id" not in debt:
            continue
        new = None
        if isinstance(debt["task_id"], str):
            try:
                new = renumbered.get(uuid.UUID(debt["task_id"]))
            except ValueError:
                new = None
        debt["task_id"] = str(new) if new else None
    print(json.dumps(value, sort_keys=True, separators=(",", ":"), ensure_ascii=False), end="")


main()
