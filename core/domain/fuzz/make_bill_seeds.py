#!/usr/bin/python3
"""Writes the seed corpus of bill_fuzz: the receipts of the parser's tests, in the fuzz target's
input form (a length byte, the UTF-8 text, then x, y, w, h as little-endian doubles).

  /usr/bin/python3 core/domain/fuzz/make_bill_seeds.py
"""
import math
import os
import struct

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "bill")


def encode(lines):
    out = b""
    for text, x, y, w, h in lines:
        raw = text.encode()
        out += bytes([len(raw)]) + raw + struct.pack("<4d", x, y, w, h)
    return out


def simple(rows):
    """Rows of (label, amount, unit) 0.04 apart from the top, as the tests lay them out."""
    lines, y = [], 0.8
    for label, amount, unit in rows:
        if label:
            lines.append((label, 0.05, y, 0.30, 0.02))
        if unit:
            lines.append((unit, 0.57, y, 0.10, 0.02))
        if amount:
            lines.append((amount, 0.80, y, 0.12, 0.02))
        y -= 0.04
    return lines


EXAMPLE = [
    ("HÓA ĐƠN BÁN HÀNG", 0.30, 0.90, 0.40), ("Tên món", 0.05, 0.80, 0.15), ("SL", 0.45, 0.80, 0.05),
    ("Đơn giá", 0.55, 0.80, 0.12), ("Thành tiền", 0.75, 0.80, 0.18), ("Cà phê sữa đá", 0.05, 0.75, 0.30),
    ("2", 0.46, 0.75, 0.02), ("25.000", 0.57, 0.75, 0.10), ("50.000", 0.80, 0.75, 0.12),
    ("Bạc xỉu", 0.05, 0.71, 0.15), ("1", 0.46, 0.71, 0.02), ("30.000", 0.57, 0.71, 0.10),
    ("30.000", 0.80, 0.71, 0.12), ("Tổng tiền hàng", 0.05, 0.64, 0.30), ("80.000", 0.80, 0.64, 0.12),
    ("VAT 10%", 0.05, 0.60, 0.15), ("8.000", 0.82, 0.60, 0.10), ("Tổng cộng", 0.05, 0.56, 0.20),
    ("88.000", 0.80, 0.56, 0.12),
]
EXAMPLE = [(t, x, y, w, 0.02) for t, x, y, w in EXAMPLE]

SEEDS = {
    "example": EXAMPLE,
    "example_odd_boxes": [(t, [math.nan, x][i % 2], [y, -math.inf][i % 3 == 0], [w, -0.0][i % 5 == 0],
                           [h, 5e-324, math.inf][i % 3]) for i, (t, x, y, w, h) in enumerate(EXAMPLE)],
    "service_discount": simple([("Phở bò", "60.000", ""), ("Bún chả", "40.000", ""), ("Tạm tính", "100.000", ""),
                                ("Phí phục vụ", "5.000", ""), ("Giảm giá", "5.000", ""),
                                ("Tổng cộng", "100.000", "")]),
    "unlabelled_vat": simple([("Phở bò", "60.000", ""), ("Bún chả", "40.000", ""), ("Tạm tính", "100.000", ""),
                              ("", "8.000", ""), ("Tổng cộng", "108.000", "")]),
    "two_vat_labels": simple([("Phở bò", "60.000", ""), ("Bún chả", "40.000", ""), ("Tạm tính", "100.000", ""),
                              ("VAT 8%", "8.000", ""), ("VAT phí phục vụ", "5.000", ""),
                              ("Tổng cộng", "113.000", "")]),
    "tip": simple([("Phở bò", "50.000", ""), ("Bún chả", "30.000", ""), ("Tổng cộng", "90.000", "")]),
    "same_dish": simple([("Bia", "20.000", "20.000"), ("Mực nướng", "80.000", ""), ("Bia", "60.000", ""),
                         ("Tổng cộng", "160.000", "")]),
    "guessed": simple([("Khăn lạnh", "2.000", ""), ("Khăn lạnh", "4.000", ""), ("Tổng cộng", "6.000", "")]),
    "over_1000": simple([("Nước", "60.000.000", "30.000"), ("Đá bào", "1.000", ""), ("Đá bào", "2.000.000", ""),
                         ("Tổng cộng", "62.001.000", "")]),
    "names": simple([("1. Cà phê đen", "20.000", ""), ("• Bánh mì", "15.000", ""), ("1.5L Nước", "10.000", ""),
                     ("- Sữa tươi", "", ""), ("Tổng cộng", "45.000", "")]),
    "tokens": [(t, 0.1, 0.9 - 0.05 * i, 0.5, 0.02) for i, t in enumerate(
        ["-50.000", "150000", "12.50", "1.234.56", "2024", "1.2345", "1.234.5678", "Tổng: 1.234.567đ",
         "12,500 x 2", "1.234,567", "999.999.999.999"])],
}

os.makedirs(HERE, exist_ok=True)
for name, lines in SEEDS.items():
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(encode(lines))
