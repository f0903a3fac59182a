// A photographed receipt as the text recognition reports it, for the benchmarks of the receipt
// parser: a heading, column headers, items of four boxes, a subtotal, VAT and the total.
#pragma once

#include <fmt/format.h>

#include <string>
#include <utility>
#include <vector>

#include "core/domain/bill.h"

namespace gornbrim::bench {

inline constexpr const char *receipt_dishes[] = {"Cà phê sữa đá",  "Bạc xỉu",  "Trà đào cam sả", "Phở bò tái",
                                                 "Bún chả Hà Nội", "Gỏi cuốn", "Chả giò",        "Cơm sườn nướng",
                                                 "Sinh tố bơ",     "Nước mía", "Bánh xèo",       "Chè ba màu",
                                                 "Khăn lạnh",      "Trà đá",   "Bò lúc lắc"};

// Dots between groups of three digits, as Vietnamese prices are printed.
inline std::string printed_money(long long amount) {
  const std::string digits = fmt::format("{}", amount);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back('.');
    out.push_back(digits[i]);
  }
  return out;
}

// A receipt of about `lines` recognised lines: a heading, column headers, items of four boxes
// (name, quantity, unit price, amount), a subtotal, VAT and the total, slightly tilted. Rows keep
// one spacing, so a long receipt runs past the top of the unit square, which the parser takes.
inline std::vector<bill::OcrLine> receipt(int lines) {
  const int items = (lines - 12) / 4;
  const double pitch = 0.04, tilt = 0.004;
  std::vector<bill::OcrLine> out;
  double y = 0.1 + pitch * (items + 6);
  auto put = [&](std::string text, double x, double w) {
    out.push_back({std::move(text), x, y + tilt * x, w, pitch * 0.5, 0.9f});
  };
  put("HÓA ĐƠN BÁN HÀNG", 0.30, 0.40);
  y -= pitch;
  put("Tên món", 0.05, 0.15);
  put("SL", 0.45, 0.05);
  put("Đơn giá", 0.55, 0.12);
  put("Thành tiền", 0.75, 0.18);
  long long sum = 0;
  for (int i = 0; i < items; ++i) {
    y -= pitch;
    const long long qty = 1 + i % 3, unit = 10000 + 5000 * (i % 7);
    put(receipt_dishes[i % std::size(receipt_dishes)], 0.05, 0.30);
    put(fmt::format("{}", qty), 0.46, 0.02);
    put(printed_money(unit), 0.57, 0.10);
    put(printed_money(qty * unit), 0.80, 0.12);
    sum += qty * unit;
  }
  for (const auto &[label, amount] : {std::pair{"Tổng tiền hàng", sum}, std::pair{"VAT 8%", sum * 8 / 100},
                                      std::pair{"Tổng cộng", sum + sum * 8 / 100}}) {
    y -= pitch;
    put(label, 0.05, 0.30);
    put(printed_money(amount), 0.80, 0.12);
  }
  y -= pitch;
  put("Cảm ơn quý khách", 0.30, 0.40);
  return out;
}

}  // namespace gornbrim::bench
