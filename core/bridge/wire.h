// The byte encoding of every value that crosses the bridge: little-endian numbers, texts and
// byte strings and lists as an i32 count and their contents, optionals as a flag byte,
// enumerations as an i32 case index, records as their fields in order. No tags, no padding;
// each side knows the types from the function id.
//
// WireDecode<T>::decode reads one T from an ArgReader; WireEncode<T>::encode appends one T to a
// ReplyWriter. A reader remembers its first failure: after it, every read gives zero or empty
// and moves nothing, so a decoder runs to its end without allocating from a corrupt count, and
// the caller looks at failed() once (decode_arguments does). Readers and writers belong to one
// call; nothing here is shared between threads.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "bridge/abi.h"

namespace gornbrim::bridge {

static_assert(std::endian::native == std::endian::little, "the wire is little-endian and so is this code");

using Bytes = std::vector<std::uint8_t>;

// Why decoding a call's arguments failed. The call ends as a panic whose text is message(e).
struct WireError {
  enum class Kind {
    EndOfData,         // a value ran past the end of the buffer
    InvalidUtf8,       // a = valid bytes before the bad sequence, b = its length (0: cut off)
    CapacityOverflow,  // a negative count
    InvalidVariant,    // a = the index; type = the enumeration
    UsedLength,        // a = used, b = position after the last argument
    PortEmpty,         // a stream port text: empty or only a sign
    PortInvalidDigit,  // ... with a character other than a digit
    PortTooLarge,      // ... above the i64 range
    PortTooSmall,      // ... below it
  };

  Kind kind;
  std::int64_t a = 0;
  std::int64_t b = 0;
  std::string_view type{};  // InvalidVariant: always a literal

  bool operator==(const WireError &) const = default;
};

// "capacity overflow", "internal error: entered unreachable code: Invalid variant for
// ThemeDto: 3", "assertion `left == right` failed\n  left: 5\n right: 4", ...
std::string message(const WireError &e);

// Reads arguments from a call buffer of `capacity` bytes of which the caller says it wrote
// `used`. Reads may go up to the capacity; decode_arguments then checks that exactly `used`
// bytes were read.
class ArgReader {
 public:
  ArgReader(std::span<const std::uint8_t> buffer, std::size_t used) : _buffer(buffer), _used(used) {}

  bool failed() const { return _error.has_value(); }
  const WireError &error() const { return *_error; }
  std::size_t position() const { return _pos; }
  std::size_t used() const { return _used; }
  std::size_t remaining() const { return _buffer.size() - _pos; }

  // Keeps the first failure only.
  void fail(WireError e) {
    if (!_error) _error = e;
  }

  // w bytes little-endian; too few left moves the position to the end and fails.
  template <class T>
  requires std::is_arithmetic_v<T> T fixed() {
    T value{};
    if (auto bytes = take(sizeof(T)); bytes.size() == sizeof(T)) std::memcpy(&value, bytes.data(), sizeof(T));
    return value;
  }

  // A text, byte string or list count: an i32 that must not be negative.
  std::size_t count();
  // n bytes, or an empty span after failing as an end of data.
  std::span<const std::uint8_t> take(std::size_t n);
  // An enumeration index below `cases`, compared as unsigned so a negative one fails too.
  template <class E>
  E variant(std::string_view type, std::uint32_t cases) {
    std::int32_t index = fixed<std::int32_t>();
    if (failed()) return E{};
    if (static_cast<std::uint32_t>(index) >= cases) {
      fail({WireError::Kind::InvalidVariant, index, 0, type});
      return E{};
    }
    return static_cast<E>(index);
  }
  // The end of a call's arguments: the position must equal the used length.
  void finish();

 private:
  std::span<const std::uint8_t> _buffer;
  std::size_t _used;
  std::size_t _pos = 0;
  std::optional<WireError> _error;
};

// A growing byte string that becomes one reply. Its memory comes from the bridge's blocks
// (memory.h): wiped whenever it moves or is freed. Move-only.
class ReplyWriter {
 public:
  ReplyWriter() = default;
  ReplyWriter(ReplyWriter &&other) noexcept;
  ReplyWriter &operator=(ReplyWriter &&other) noexcept;
  ReplyWriter(const ReplyWriter &) = delete;
  ReplyWriter &operator=(const ReplyWriter &) = delete;
  ~ReplyWriter();

  void put(std::span<const std::uint8_t> bytes);
  void put_byte(std::uint8_t byte) { put({&byte, 1}); }
  template <class T>
  requires std::is_arithmetic_v<T>
  void fixed(T value) {
    std::uint8_t bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    put(bytes);
  }
  // The low 32 bits of a length or count.
  void count(std::size_t n) { fixed(static_cast<std::uint32_t>(n)); }

  std::span<const std::uint8_t> bytes() const { return {_data, _size}; }
  std::size_t size() const { return _size; }

  // Hands the bytes to a message that refers to them where they lie; release(peer) wipes and
  // frees them (and the small record that describes them).
  GbMessage into_message() &&;
  // Hands the bytes over as exactly `size` bytes, freed with buffer_free(data, length).
  GbSyncReply into_sync_reply() &&;

 private:
  void reserve(std::size_t capacity);
  std::uint8_t *_data = nullptr;
  std::size_t _size = 0;
  std::size_t _capacity = 0;
};

// A secret (a database key, passphrase or password) in memory of its own that is wiped when
// released. Moves hand the memory over, so the bytes are never copied by accident. Move-only.
class SecretBuffer {
 public:
  SecretBuffer() = default;
  explicit SecretBuffer(std::span<const std::uint8_t> bytes);
  SecretBuffer(SecretBuffer &&other) noexcept;
  SecretBuffer &operator=(SecretBuffer &&other) noexcept;
  SecretBuffer(const SecretBuffer &) = delete;
  SecretBuffer &operator=(const SecretBuffer &) = delete;
  ~SecretBuffer();

  std::span<const std::uint8_t> bytes() const { return {_data, _size}; }
  std::size_t size() const { return _size; }
  bool operator==(const SecretBuffer &other) const;

 private:
  std::uint8_t *_data = nullptr;
  std::size_t _size = 0;
};

// A secret text, valid UTF-8.
class SecretText : public SecretBuffer {
 public:
  SecretText() = default;
  explicit SecretText(std::string_view text)
      : SecretBuffer({reinterpret_cast<const std::uint8_t *>(text.data()), text.size()}) {}
  std::string_view view() const { return {reinterpret_cast<const char *>(bytes().data()), size()}; }
  bool operator==(const SecretText &) const = default;
};

class SecretBytes : public SecretBuffer {
 public:
  SecretBytes() = default;
  explicit SecretBytes(std::span<const std::uint8_t> bytes) : SecretBuffer(bytes) {}
  bool operator==(const SecretBytes &) const = default;
};

template <class T>
struct WireDecode;  // static T decode(ArgReader &)
template <class T>
struct WireEncode;  // static void encode(ReplyWriter &, const T &)
template <class T>
struct WireMin;  // static constexpr std::size_t value: the fewest bytes of a T

template <class T>
T wire_decode(ArgReader &r) {
  return WireDecode<T>::decode(r);
}
template <class T>
void wire_encode(ReplyWriter &w, const T &value) {
  WireEncode<T>::encode(w, value);
}

// Numbers; a bool reads any non-zero byte as true and is written as 0 or 1.
template <class T>
requires std::is_arithmetic_v<T>
struct WireDecode<T> {
  static T decode(ArgReader &r) {
    if constexpr (std::is_same_v<T, bool>) {
      return r.fixed<std::uint8_t>() != 0;
    } else {
      return r.fixed<T>();
    }
  }
};
template <class T>
requires std::is_arithmetic_v<T>
struct WireEncode<T> {
  static void encode(ReplyWriter &w, T value) {
    if constexpr (std::is_same_v<T, bool>) {
      w.put_byte(value ? 1 : 0);
    } else {
      w.fixed(value);
    }
  }
};
template <class T>
requires std::is_arithmetic_v<T>
struct WireMin<T> {
  static constexpr std::size_t value = std::is_same_v<T, bool> ? 1 : sizeof(T);
};

// Texts must be valid UTF-8; byte strings are taken as they are.
template <>
struct WireDecode<std::string> {
  static std::string decode(ArgReader &r);
};
template <>
struct WireEncode<std::string> {
  static void encode(ReplyWriter &w, const std::string &v);
};
template <>
struct WireMin<std::string> {
  static constexpr std::size_t value = 4;
};

template <>
struct WireDecode<Bytes> {
  static Bytes decode(ArgReader &r);
};
template <>
struct WireEncode<Bytes> {
  static void encode(ReplyWriter &w, const Bytes &v);
};
template <>
struct WireMin<Bytes> {
  static constexpr std::size_t value = 4;
};

template <>
struct WireDecode<SecretText> {
  static SecretText decode(ArgReader &r);
};
template <>
struct WireEncode<SecretText> {
  static void encode(ReplyWriter &w, const SecretText &v);
};
template <>
struct WireMin<SecretText> {
  static constexpr std::size_t value = 4;
};

template <>
struct WireDecode<SecretBytes> {
  static SecretBytes decode(ArgReader &r);
};
template <>
struct WireEncode<SecretBytes> {
  static void encode(ReplyWriter &w, const SecretBytes &v);
};
template <>
struct WireMin<SecretBytes> {
  static constexpr std::size_t value = 4;
};

// Lists reserve room from the count, but never more items than the remaining bytes could hold.
template <class T>
struct WireDecode<std::vector<T>> {
  static std::vector<T> decode(ArgReader &r) {
    std::vector<T> items;
    std::size_t n = r.count();
    if (n == 0) return items;
    items.reserve(std::min(n, r.remaining() / WireMin<T>::value));
    for (std::size_t i = 0; i < n && !r.failed(); ++i) items.push_back(wire_decode<T>(r));
    return items;
  }
};
template <class T>
struct WireEncode<std::vector<T>> {
  static void encode(ReplyWriter &w, const std::vector<T> &items) {
    w.count(items.size());
    for (const auto &item : items) wire_encode<T>(w, item);
  }
};
template <class T>
struct WireMin<std::vector<T>> {
  static constexpr std::size_t value = 4;
};

// Optionals: a flag byte, 0 absent and anything else present, then the value.
template <class T>
struct WireDecode<std::optional<T>> {
  static std::optional<T> decode(ArgReader &r) {
    if (r.fixed<std::uint8_t>() == 0 || r.failed()) return std::nullopt;
    return wire_decode<T>(r);
  }
};
template <class T>
struct WireEncode<std::optional<T>> {
  static void encode(ReplyWriter &w, const std::optional<T> &v) {
    w.put_byte(v ? 1 : 0);
    if (v) wire_encode<T>(w, *v);
  }
};
template <class T>
struct WireMin<std::optional<T>> {
  static constexpr std::size_t value = 1;
};

// Decodes one call's arguments with `decode` (ArgReader & -> Args) and checks that exactly the
// used bytes were read. `buffer` is the whole call buffer (its capacity).
template <class Decode>
auto decode_arguments(std::span<const std::uint8_t> buffer, std::size_t used, Decode &&decode)
    -> std::expected<std::invoke_result_t<Decode &, ArgReader &>, WireError> {
  ArgReader r(buffer, used);
  auto args = decode(r);
  r.finish();
  if (r.failed()) return std::unexpected(r.error());
  return args;
}

}  // namespace gornbrim::bridge
