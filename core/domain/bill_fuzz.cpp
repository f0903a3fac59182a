// Recognised receipt lines as the bridge hands them over: any text bytes, any boxes (NaN, ±∞, −0,
// subnormals). The parser must not crash, must give the same draft twice, and keeps its bounds.
//
// Input: up to 300 lines, each a length byte, that many text bytes, then x, y, w, h as eight
// little-endian bytes each (missing bytes read as zero).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/domain/bill.h"

using namespace gornbrim;

namespace {

constexpr std::size_t max_lines = 300;
constexpr std::int64_t max_token = 999'999'999'999;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  std::vector<bill::OcrLine> lines;
  std::size_t at = 0;
  while (at < size && lines.size() < max_lines) {
    const std::size_t wanted = data[at++];
    const std::size_t length = std::min(wanted, size - at);
    bill::OcrLine line;
    line.text.assign(reinterpret_cast<const char *>(data + at), length);
    at += length;
    for (double *value : {&line.x, &line.y, &line.w, &line.h}) {
      unsigned char bytes[8] = {};
      const std::size_t n = std::min<std::size_t>(8, size - at);
      std::memcpy(bytes, data + at, n);
      at += n;
      std::memcpy(value, bytes, 8);
    }
    lines.push_back(std::move(line));
  }

  for (const bill::OcrLine &line : lines) {
    for (std::int64_t token : bill::money_tokens(line.text)) {
      if (token < 1 || token > max_token) std::abort();
    }
  }
  const bill::BillDraft draft = bill::parse_bill(lines);
  if (bill::parse_bill(lines) != draft) std::abort();
  for (const bill::BillItem &item : draft.items) {
    if (item.qty < 1 || item.qty > 1000) std::abort();
  }
  if (draft.total && *draft.total <= 0) std::abort();
  return 0;
}
