// The parser's example receipt, shared by its tests: a heading, column headers, two items with
// quantity and unit price, the subtotal, VAT and the total; every box 0.02 high.
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "core/domain/bill.h"

namespace gornbrim::bill {

// Gives parser tests one fixed input and its expected result: example_lines() turns the constant
// table into OcrLine values, and example_draft() holds the draft to compare against. The two agree
// only by hand, so a changed table row may need a matching change in the draft. PrintTo is the
// hook GoogleTest calls to show a BillItem in a failed comparison.
inline void PrintTo(const BillItem &item, std::ostream *out) {
  *out << "(\"" << item.name << "\", " << item.amount << ", qty " << item.qty
       << (item.uncertain ? ", uncertain)" : ")");
}

namespace testdata {

struct ExampleLine {
  std::string_view text;
  double x, y, w;
};

inline constexpr double example_height = 0.02;
// Boxes on one printed row share their y, which falls from 0.90 at the heading to 0.56 at the
// total. The amounts end on one right edge, 0.80 + 0.12 = 0.82 + 0.10 = 0.92, so a changed x needs
// its width changed too.
inline constexpr ExampleLine example_receipt[] = {{"HÓA ĐƠN BÁN HÀNG", 0.30, 0.90, 0.40},
                                                  {"Tên món", 0.05, 0.80, 0.15},
                                                  {"SL", 0.45, 0.80, 0.05},
                                                  {"Đơn giá", 0.55, 0.80, 0.12},
                                                  {"Thành tiền", 0.75, 0.80, 0.18},
                                                  {"Cà phê sữa đá", 0.05, 0.75, 0.30},
                                                  {"2", 0.46, 0.75, 0.02},
                                                  {"25.000", 0.57, 0.75, 0.10},
                                                  {"50.000", 0.80, 0.75, 0.12},
                                                  {"Bạc xỉu", 0.05, 0.71, 0.15},
                                                  {"1", 0.46, 0.71, 0.02},
                                                  {"30.000", 0.57, 0.71, 0.10},
                                                  {"30.000", 0.80, 0.71, 0.12},
                                                  {"Tổng tiền hàng", 0.05, 0.64, 0.30},
                                                  {"80.000", 0.80, 0.64, 0.12},
                                                  {"VAT 10%", 0.05, 0.60, 0.15},
                                                  {"8.000", 0.82, 0.60, 0.10},
                                                  {"Tổng cộng", 0.05, 0.56, 0.20},
                                                  {"88.000", 0.80, 0.56, 0.12}};

inline std::vector<OcrLine> example_lines() {
  std::vector<OcrLine> out;
  for (const ExampleLine &line : example_receipt) {
    // Filled by position, so the values must keep the order of OcrLine's members.
    out.push_back({std::string(line.text), line.x, line.y, line.w, example_height, 0.9f});
  }
  return out;
}

// What the parser makes of it.
inline BillDraft example_draft() {
  // An item carries its line total, not its unit price: 2 x 25.000 is 50000. The total checks out
  // as 50000 + 30000 + 8000 = 88000.
  return {{{"Cà phê sữa đá", 50000, 2, false}, {"Bạc xỉu", 30000, 1, false}}, 8000, 0, 0, 88000, true};
}

}  // namespace testdata
}  // namespace gornbrim::bill
