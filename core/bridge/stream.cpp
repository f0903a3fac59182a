/*
 * Parses the port number of a stream and carries replies to that port. Copies of a StreamPort
 * share one Closer through a shared_ptr, and its destructor posts the close reply once the last
 * copy lets go. Items are posted through the same Closer's port, so a handle without a Closer
 * sends nothing.
 */
#include "core/bridge/stream.h"

#include <limits>

#include "core/bridge/post.h"

namespace gornbrim::bridge {

std::expected<std::int64_t, WireError> parse_port(std::string_view text) {
  if (text.empty()) return std::unexpected(WireError{WireError::Kind::PortEmpty});
  bool negative = text.front() == '-';
  if (text.front() == '-' || text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::unexpected(WireError{WireError::Kind::PortInvalidDigit});
  // Accumulated towards the sign, so the smallest i64 has room.
  std::int64_t value = 0;
  constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t min = std::numeric_limits<std::int64_t>::min();
  for (char c : text) {
    if (c < '0' || c > '9') return std::unexpected(WireError{WireError::Kind::PortInvalidDigit});
    int digit = c - '0';
    if (negative) {
      // Tested before multiplying, because signed overflow is undefined. Division rounds towards
      // zero: for digit 8 the bound is -922337203685477580, which still lets the smallest i64
      // through, and for digit 9 it is -922337203685477579, which refuses the same prefix.
      if (value < (min + digit) / 10) return std::unexpected(WireError{WireError::Kind::PortTooSmall});
      value = value * 10 - digit;
    } else {
      if (value > (max - digit) / 10) return std::unexpected(WireError{WireError::Kind::PortTooLarge});
      value = value * 10 + digit;
    }
  }
  return value;
}

struct StreamPort::Closer {
  std::int64_t port;

  explicit Closer(std::int64_t p) : port(p) {}
  // A copied Closer would post a second close reply for the same stream.
  Closer(const Closer &) = delete;
  Closer &operator=(const Closer &) = delete;
  ~Closer() {
    // Destructors are noexcept by default, so an exception leaving this one would end the process.
    try {
      post_or_warn(port, close_reply());
    } catch (...) {
      // Out of memory while closing: the stream ends without its close reply.
    }
  }
};

StreamPort::StreamPort(std::int64_t port) : _closer(std::make_shared<Closer>(port)) {}

// A closed handle gives 0, but "0" also parses as a port, so is_open() is what tells the two
// apart.
std::int64_t StreamPort::port() const { return _closer ? _closer->port : 0; }

bool StreamPort::post_item(ReplyWriter item) const {
  // The item is held by value, so returning here frees its bytes.
  if (!_closer) return false;
  return post(_closer->port, std::move(item));
}

}  // namespace gornbrim::bridge
