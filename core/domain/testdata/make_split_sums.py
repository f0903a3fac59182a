#!/usr/bin/python3
"""Writes split_sums.jsonl: 2,000 seeded split bodies with their sums, computed here with
Python's integers (no width, no wrap) by the steps of the split arithmetic, as the oracle of
split_sums_test.cpp. Bodies within the limits of a valid body and far beyond them: amounts up to
±(2^63−1), up to 300 people, units up to 2^32−1, discounts past everything, shares naming people
who do not exist, no or several people marked as the user.

  /usr/bin/python3 core/domain/testdata/make_split_sums.py

Each line is one JSON object: "body" (written as the body's writer writes it: compact, every key
in declared order, raw UTF-8), then "shares", "unassigned", "total", "difference" and "debts"
(the debts after recomputation).
"""
import json
import os
import random
import uuid

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "split_sums.jsonl")
ROWS = 2000
I64_MAX = 2**63 - 1
I64_MIN = -(2**63)
U32_MAX = 2**32 - 1
MAX_MONEY = 10**12


def saturate(x):
    return max(I64_MIN, min(I64_MAX, x))


def largest_remainder(amount, weights):
    """Portion i is floor(w_i * amount / W); the leftover goes to the largest remainders, the
    lower index first among equals."""
    if not weights:
        return []
    total = sum(weights)
    if total == 0:
        return [0] * len(weights)
    portions = [w * amount // total for w in weights]
    fractions = [w * amount % total for w in weights]
    leftover = amount - sum(portions)
    for i in sorted(range(len(weights)), key=lambda i: (-fractions[i], i))[:leftover]:
        portions[i] += 1
    return portions


def shares(body):
    n = len(body["people"])
    weights = [0] * n
    all_items = assigned = unassigned = 0
    for item in body["items"]:
        amount = item["amount"]
        all_items = saturate(all_items + amount)
        units = [0] * n
        for share in item["shares"]:
            if share["person"] < n:
                units[share["person"]] += share["units"]
        if not any(units):
            unassigned = saturate(unassigned + amount)
            continue
        assigned = saturate(assigned + amount)
        for i, portion in enumerate(largest_remainder(max(amount, 0) * 10**6, units)):
            weights[i] += portion
    charges = body["charges"]
    net = saturate(saturate(charges["vat"] + charges["service"]) - charges["discount"])
    to_divide = max(saturate(assigned + net), 0)
    final = [min(p, I64_MAX) for p in largest_remainder(to_divide, weights)]
    return final, unassigned, saturate(all_items + net)


def me(body):
    for i, person in enumerate(body["people"]):
        if person["me"]:
            return i if i <= 255 else None
    return None


def recomputed_debts(body, person_shares):
    mine = me(body)
    paid = mine is not None and mine == body["payer"]
    debts = []
    for j in range(min(len(body["people"]), 256)):
        if not (j != body["payer"] if paid else j == mine):
            continue
        old = next((d for d in body["debts"] if d["person"] == j), None)
        amount = person_shares[j]
        adjusted, task = False, None
        if old is not None:
            adjusted, task = old["adjusted"], old["task_id"]
            if adjusted:
                amount = old["amount"]
        if amount > 0:
            debts.append({"person": j, "amount": amount, "adjusted": adjusted, "task_id": task})
    return debts


NAMES = ["Lan", "An", "Phở", "Bún", "Đức", '"q"', "a\\b", "t\tb", "x/\x7f"]


def valid_amount(rng):
    return rng.choice([rng.randrange(0, 500) * 1000, rng.randrange(0, 5_000_000), rng.randrange(0, MAX_MONEY + 1),
                       0, MAX_MONEY])


def wild_amount(rng):
    return rng.choice([I64_MAX, I64_MIN, -1, 0, rng.randrange(I64_MIN, I64_MAX + 1), rng.randrange(0, I64_MAX + 1),
                       rng.randrange(10**16, I64_MAX + 1) if rng.random() < 0.5 else rng.randrange(0, 2**62),
                       rng.randrange(-MAX_MONEY, MAX_MONEY)])


def task_id(rng):
    return str(uuid.UUID(int=rng.getrandbits(128), version=4)) if rng.random() < 0.6 else None


def body_within_limits(rng):
    n = rng.choice([2, 2, 3, 4, 5, 6, 8, rng.randint(2, 30), 30])
    user = rng.randrange(n)
    people = [{"name": rng.choice(NAMES) + str(i), "me": i == user} for i in range(n)]
    payer = rng.choice([user, rng.randrange(n)])
    items = []
    many = rng.random() < 0.02  # up to 100 items, each shared by few
    for _ in range(rng.randint(0, 100) if many else rng.choice([0, 1, 2, 3, 5, 8])):
        chosen = rng.sample(range(n), rng.randint(0, 2 if many else rng.choice([min(n, 4), n])))
        items.append({"name": rng.choice(NAMES), "qty": rng.randint(1, 1000), "amount": valid_amount(rng),
                      "shares": [{"person": p, "units": rng.choice([1, 1, 2, 3, rng.randint(1, 1000)])}
                                 for p in chosen]})
    charges = {key: rng.choice([0, 0, rng.randrange(0, 100_000), rng.randrange(0, MAX_MONEY + 1)])
               for key in ("vat", "service", "discount")}
    bill_total = rng.choice([None, rng.randrange(0, MAX_MONEY + 1)])
    others = [p for p in range(n) if p != payer]
    debts = [{"person": rng.choice(others), "amount": rng.randint(1, MAX_MONEY), "adjusted": rng.random() < 0.3,
              "task_id": task_id(rng)} for _ in range(rng.choice([0, 0, 1, 2, 4]))]
    return {"v": 1, "people": people, "payer": payer, "items": items, "charges": charges, "bill_total": bill_total,
            "debts": debts}


def body_beyond_limits(rng):
    n = rng.choices([rng.randint(0, 3), rng.randint(4, 30), rng.randint(31, 100), rng.choice([255, 256, 257, 300])],
                    weights=[50, 42, 6, 2])[0]
    wide = n > 40
    marked = rng.choice(["one", "none", "several", "late"])
    people = []
    for i in range(n):
        mark = {"one": i == 0, "none": False, "several": rng.random() < 0.3, "late": i == n - 1}[marked]
        people.append({"name": f"P{i}", "me": mark})
    payer = rng.randrange(256)
    items = []
    for _ in range(rng.randint(0, 3 if wide else 8)):
        shares_of_item = []
        for _ in range(rng.randint(0, 20 if wide else 8)):
            person = rng.choice([rng.randrange(min(max(n, 1), 256)), rng.randrange(256)])
            units = rng.choice([0, 1, U32_MAX, rng.randrange(U32_MAX + 1), rng.randrange(1, 1001)])
            shares_of_item.append({"person": person, "units": units})
        items.append({"name": "I", "qty": rng.choice([0, U32_MAX, rng.randrange(U32_MAX + 1)]),
                      "amount": wild_amount(rng), "shares": shares_of_item})
    charges = {"vat": wild_amount(rng), "service": wild_amount(rng),
               "discount": rng.choice([wild_amount(rng), I64_MAX, rng.randrange(10**13, I64_MAX)])}
    bill_total = rng.choice([None, wild_amount(rng)])
    debts = [{"person": rng.randrange(256), "amount": wild_amount(rng), "adjusted": rng.random() < 0.5,
              "task_id": task_id(rng)} for _ in range(rng.randint(0, 6))]
    return {"v": rng.choice([1, 1, 2, 255]), "people": people, "payer": payer, "items": items, "charges": charges,
            "bill_total": bill_total, "debts": debts}


def main():
    rng = random.Random(91_112)
    with open(OUT, "w", encoding="utf-8") as out:
        for row in range(ROWS):
            body = body_within_limits(rng) if row % 5 < 3 else body_beyond_limits(rng)
            person_shares, unassigned, total = shares(body)
            difference = 0 if body["bill_total"] is None else saturate(body["bill_total"] - total)
            line = {"body": body, "shares": person_shares, "unassigned": unassigned, "total": total,
                    "difference": difference, "debts": recomputed_debts(body, person_shares)}
            out.write(json.dumps(line, ensure_ascii=False, separators=(",", ":")) + "\n")


main()
