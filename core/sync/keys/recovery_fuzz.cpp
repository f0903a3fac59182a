// The recovery key's parser over arbitrary text. Whatever it accepts must be the key's own text
// as typed: without separators, in upper case and with I, L and O read as 1, 1 and 0, it is the
// displayed text without hyphens, and the displayed text parses to the same key.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/sync/keys/recovery.h"

using gornbrim::sync::RecoveryKey;

namespace {

std::string canonical_symbols(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '-' || c == ' ') continue;
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c == 'I' || c == 'L') c = '1';
    if (c == 'O') c = '0';
    out.push_back(c);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::string_view typed(reinterpret_cast<const char *>(data), size);
  auto key = RecoveryKey::parse(typed);
  if (!key) return 0;
  auto shown = key->display();
  const std::string_view text(reinterpret_cast<const char *>(shown.data()), shown.size());
  if (text.size() != RecoveryKey::text_size) std::abort();
  if (canonical_symbols(typed) != canonical_symbols(text)) std::abort();
  auto again = RecoveryKey::parse(text);
  if (!again) std::abort();
  for (std::size_t i = 0; i < RecoveryKey::size; ++i) {
    if (again->bytes()[i] != key->bytes()[i]) std::abort();
  }
  return 0;
}
