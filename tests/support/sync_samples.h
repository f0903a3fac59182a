// Every request body the core writes, made from the fixed values that
// core/sync/testdata/requests.py writes out with Python's json and base64: byte fields hold
// counting bytes (n bytes from a start value), so each request's expected text is known apart
// from our writer.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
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

}  // namespace gornbrim::testing
