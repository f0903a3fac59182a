// Outside texts that reach the record model: ids, sort keys, dates and single-line fields.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/common/utf8.h"
#include "core/domain/civil_time.h"
#include "core/domain/errors.h"
#include "core/domain/ids.h"
#include "core/domain/sort_key.h"

using namespace gornbrim;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char *>(data), size);

  if (auto id = RecordId::from_str(text); id && RecordId::from_str(id->fmt()) != *id) std::abort();

  if (auto date = parse_date(text); date && parse_date(format_date(*date)) != *date) std::abort();
  if (auto local = parse_local(text); local && parse_local(format_local(*local)) != *local) std::abort();

  if (utf8::is_valid(text)) (void)text::single_line("title", text, 200);
  std::size_t n = 0;
  for (char32_t c : utf8::Scalars(text)) n += c != 0;
  (void)n;

  // Split the input in two candidate keys; whatever parses must bracket what between gives.
  std::size_t cut = size / 2;
  auto a = SortKey::parse(text.substr(0, cut));
  auto b = SortKey::parse(text.substr(cut));
  if (a && b && *a < *b) {
    auto mid = SortKey::between(*a, *b);
    if (mid && !(*a < *mid && *mid < *b)) std::abort();
  }
  return 0;
}
