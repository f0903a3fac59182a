/*
 * Encodes CBOR items into a byte vector and decodes them from a byte span by moving one position
 * forward. Every read goes through raw_head, which takes an item's first byte and argument and
 * checks a declared length or count against the bytes left; the typed reads, string reads and skip
 * build on the head it returns. Arrays and maps go through open and next, and share one depth
 * counter. The position does not go back after a fault.
 */
#include "core/domain/cbor.h"

#include <limits>

namespace gornbrim::cbor {
namespace {

constexpr std::uint8_t break_byte = 0xFF;

bool is_string(Major m) { return m == Major::Bytes || m == Major::Text; }

}  // namespace

// The top three bits of the first byte hold the major type; the low five hold the value itself, or
// 24 to 27 for an argument of 1, 2, 4 or 8 bytes. The writer keeps no count, so after an array or
// map head the caller must write exactly the items announced.
void Writer::head(Major major, std::uint64_t value) {
  auto m = static_cast<std::uint8_t>(static_cast<std::uint8_t>(major) << 5);
  auto put = [&](std::uint8_t info, int width) {
    _out.push_back(static_cast<std::uint8_t>(m | info));
    // Most significant byte first. With width 0 the shift starts at -8 and no argument byte is
    // written; 1000 with width 2 gives 03 E8.
    for (int shift = (width - 1) * 8; shift >= 0; shift -= 8) {
      _out.push_back(static_cast<std::uint8_t>(value >> shift));
    }
  };
  if (value < 24) {
    put(static_cast<std::uint8_t>(value), 0);
  } else if (value <= 0xFF) {
    put(24, 1);
  } else if (value <= 0xFFFF) {
    put(25, 2);
  } else if (value <= 0xFFFF'FFFF) {
    put(26, 4);
  } else {
    put(27, 8);
  }
}

void Writer::int64(std::int64_t value) {
  // -1 - v, which is ~v in two's complement and cannot overflow.
  if (value >= 0) {
    head(Major::Unsigned, static_cast<std::uint64_t>(value));
  } else {
    head(Major::Negative, ~static_cast<std::uint64_t>(value));
  }
}

void Writer::text(std::string_view value) {
  head(Major::Text, value.size());
  _out.insert(_out.end(), value.begin(), value.end());
}

void Writer::bytes(std::span<const std::uint8_t> value) {
  head(Major::Bytes, value.size());
  _out.insert(_out.end(), value.begin(), value.end());
}

std::string_view message(Fault f) {
  switch (f) {
    case Fault::Truncated:
      return "CBOR input ends inside an item";
    case Fault::Malformed:
      return "CBOR input is not well-formed";
    case Fault::TooDeep:
      return "CBOR input nests too deeply";
    case Fault::Unexpected:
      return "CBOR item is not of the expected type";
  }
  return "CBOR input is not well-formed";
}

Result<Head> Reader::raw_head() {
  if (_pos >= _input.size()) return std::unexpected(Fault::Truncated);
  std::uint8_t initial = _input[_pos++];
  auto major = static_cast<Major>(initial >> 5);
  std::uint8_t info = initial & 0x1F;
  Head h{major, 0, false};
  if (info < 24) {
    h.value = info;
  } else if (info <= 27) {
    std::size_t width = std::size_t{1} << (info - 24);
    if (remaining() < width) return std::unexpected(Fault::Truncated);
    for (std::size_t i = 0; i < width; ++i) h.value = (h.value << 8) | _input[_pos++];
    // A one-byte simple value below 32 is not well-formed (those live in the head itself).
    if (major == Major::Simple && info == 24 && h.value < 32) return std::unexpected(Fault::Malformed);
  } else if (info == 31 && (is_string(major) || major == Major::Array || major == Major::Map)) {
    h.indefinite = true;
  } else {
    // Reserved additional information, or a break where an item must start.
    return std::unexpected(Fault::Malformed);
  }
  if (!h.indefinite) {
    // Every array item takes at least one byte, every map entry two.
    std::uint64_t left = remaining();
    bool fits = true;
    if (is_string(major) || major == Major::Array) fits = h.value <= left;
    // Halving what is left, not doubling the count, keeps a huge count from wrapping around. With
    // 3 bytes left one entry fits and two do not.
    if (major == Major::Map) fits = h.value <= left / 2;
    if (!fits) return std::unexpected(Fault::Truncated);
  }
  return h;
}

Result<Head> Reader::head_with_tags() { return raw_head(); }

Result<Head> Reader::head() {
  for (;;) {
    // A loop and not recursion, so a long run of tags costs no stack and no nesting level. The tag
    // numbers are dropped.
    auto h = raw_head();
    if (!h || h->major != Major::Tag) return h;
  }
}

Result<std::uint64_t> Reader::unsigned_integer() {
  auto h = head();
  if (!h) return std::unexpected(h.error());
  if (h->major != Major::Unsigned) return std::unexpected(Fault::Unexpected);
  return h->value;
}

Result<std::int64_t> Reader::integer() {
  auto h = head();
  if (!h) return std::unexpected(h.error());
  constexpr auto max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  // One bound serves both signs: an argument of 2^63 - 1 gives the largest int64 as Unsigned and,
  // through -1 - v, the smallest as Negative.
  if ((h->major != Major::Unsigned && h->major != Major::Negative) || h->value > max) {
    return std::unexpected(Fault::Unexpected);
  }
  auto v = static_cast<std::int64_t>(h->value);
  return h->major == Major::Unsigned ? v : -1 - v;
}

Result<bool> Reader::boolean() {
  auto h = head();
  if (!h) return std::unexpected(h.error());
  if (h->major != Major::Simple || (h->value != simple_false && h->value != simple_true)) {
    return std::unexpected(Fault::Unexpected);
  }
  return h->value == simple_true;
}

// Hands out a view into the input without copying and steps past it. It must directly follow the
// read of that head, since the view starts at the current position.
std::string_view Reader::payload(const Head &string) {
  // raw_head has checked that the length fits the remaining input.
  std::string_view view(reinterpret_cast<const char *>(_input.data() + _pos), static_cast<std::size_t>(string.value));
  _pos += view.size();
  return view;
}

Result<void> Reader::append_string(const Head &string, std::string &out) { return string_content(string, &out); }

Result<void> Reader::string_content(const Head &string, std::string *out) {
  if (!string.indefinite) {
    auto bytes = payload(string);
    if (out) out->append(bytes);
    return {};
  }
  // Chunks are definite strings of the same major type, untagged, ended by a break.
  for (;;) {
    if (_pos >= _input.size()) return std::unexpected(Fault::Truncated);
    // Looked at before raw_head, which reports a break as Malformed.
    if (_input[_pos] == break_byte) {
      ++_pos;
      return {};
    }
    auto chunk = raw_head();
    if (!chunk) return std::unexpected(chunk.error());
    if (chunk->major != string.major || chunk->indefinite) return std::unexpected(Fault::Malformed);
    auto bytes = payload(*chunk);
    if (out) out->append(bytes);
  }
}

Result<Reader::Container> Reader::open(const Head &container) {
  if (_depth >= max_depth) return std::unexpected(Fault::TooDeep);
  ++_depth;
  return Container{container.indefinite, container.value};
}

Result<bool> Reader::next(Container &container) {
  bool more;
  if (container.indefinite) {
    if (_pos >= _input.size()) return std::unexpected(Fault::Truncated);
    more = _input[_pos] != break_byte;
    if (!more) ++_pos;
  } else {
    more = container.left > 0;
    if (more) --container.left;
  }
  // The level taken in open is given back here, once; another call after false would lower the
  // depth again.
  if (!more) --_depth;
  return more;
}

Result<void> Reader::skip() {
  auto h = head();
  if (!h) return std::unexpected(h.error());
  return skip(*h);
}

Result<void> Reader::skip(const Head &h) {
  switch (h.major) {
    case Major::Unsigned:
    case Major::Negative:
    case Major::Simple:
      return {};  // raw_head has consumed the argument, floats included
    case Major::Tag:
      return skip();
    case Major::Bytes:
    case Major::Text:
      return string_content(h, nullptr);
    case Major::Array:
      // The recursion goes deeper only with each open container, so max_depth also bounds the
      // stack used here.
      return each(h, [&] { return skip(); });
    case Major::Map:
      return each(h, [&]() -> Result<void> {
        // A break in place of the value reaches raw_head as the start of an item and is refused,
        // so an indefinite map cannot end on a lone key.
        if (auto key = skip(); !key) return key;
        return skip();
      });
  }
  return std::unexpected(Fault::Malformed);
}

}  // namespace gornbrim::cbor
