// User search texts: the fold must give valid UTF-8 for any bytes, and the query must stay a
// list of quoted prefix terms whatever the text holds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/common/utf8.h"
#include "core/storage/search.h"

using namespace gornbrim;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char *>(data), size);
  if (!utf8::is_valid(search::fold(text))) std::abort();

  auto query = search::fts_query(text);
  if (!query) return 0;
  if (!utf8::is_valid(*query)) std::abort();
  std::string_view rest = *query;
  for (;;) {
    // "word"* with a word of letters and digits only: no quote, star, space or bracket.
    if (rest.size() < 4 || rest.front() != '"') std::abort();
    std::size_t close = rest.find('"', 1);
    if (close == std::string_view::npos || close == 1 || close + 1 >= rest.size() || rest[close + 1] != '*') {
      std::abort();
    }
    for (char c : rest.substr(1, close - 1)) {
      if (c == ' ' || c == '*' || c == '(' || c == ')' || c == ':' || c == '^' || c == '\n') std::abort();
    }
    rest.remove_prefix(close + 2);
    if (rest.empty()) break;
    if (rest.front() != ' ') std::abort();
    rest.remove_prefix(1);
  }
  return 0;
}
