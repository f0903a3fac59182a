// Text folding for the full-text index, and the query that a user's search text becomes. The
// index holds folded text and a query is built from folded words, so "Đà Nẵng", "da nang" and
// "ĐÀ NẴNG" all meet. Pure functions on Unicode data (ICU); thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace gornbrim::search {

// Canonical decomposition (NFD), combining marks (Mn, Mc, Me) dropped, "Đ" and "đ" made "d",
// then each character's full lowercase mapping. Nothing else changes: spaces, punctuation and
// line feeds stay, and compatibility forms (ligatures, full-width letters) are kept.
std::string fold(std::string_view text);

// The folded text cut at every character that is neither Alphabetic nor a number (Nd, Nl,
// No), each word written as a quoted prefix term ("word"*), joined by spaces. Nothing when the
// text holds no word. The terms hold only letters and digits, so no text can change the
// query's structure.
std::optional<std::string> fts_query(std::string_view text);

}  // namespace gornbrim::search
