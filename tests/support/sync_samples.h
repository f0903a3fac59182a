// Every request body the core writes, and each group relay body, made from the fixed values that
// core/sync/testdata/requests.py and group_bodies.py write out with Python's json and base64:
// byte fields hold counting bytes (n bytes from a start value), so each body's expected text is
// known apart from our writer.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/sync/protocol/api.h"

namespace gornbrim::testing {

// n bytes start, start + 1, … (modulo 256).
template <std::size_t N>
std::array<std::uint8_t, N> counting_bytes(std::uint8_t start) {
  std::array<std::uint8_t, N> bytes;
  for (std::size_t i = 0; i < N; ++i) bytes[i] = static_cast<std::uint8_t>(start + i);
  return bytes;
}
sync::Blob counting_blob(std::size_t n, std::uint8_t start);
sync::KeyId counting_key_id(std::uint8_t start);
RecordId record_id(std::string_view text);

struct WrittenRequest {
  std::string name;  // the message type
  std::string text;  // what api::encode wrote, or "" when it failed
};

// In the order of requests.txt.
std::vector<WrittenRequest> written_requests();

// requests.txt as (name, text) pairs.
std::vector<WrittenRequest> expected_requests();

// `text` read as message M and written again, or "refused: …" with the reader's reason.
template <class M>
std::string rewritten(std::string_view text) {
  auto read = sync::api::decode<M>(text);
  if (!read) return "refused: " + read.error().detail;
  auto again = sync::api::encode(*read);
  return again ? *again : "not written";
}

// In the order of group_bodies.txt, and that file as (name, text) pairs.
std::vector<WrittenRequest> written_group_bodies();
std::vector<WrittenRequest> expected_group_bodies();
// rewritten<the group body `name`>(text); "refused: unknown body" for a name that is none.
std::string rewritten_group_body(std::string_view name, std::string_view text);

}  // namespace gornbrim::testing
