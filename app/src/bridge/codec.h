// The interface layer's half of the bridge's byte format. Writer appends arguments to a buffer
// that the core allocated (so dispatching hands it over without a copy); Reader reads a reply
// where it lies. Codec<T> has encode(Writer&, const T&) and decode(Reader&) for each type that
// crosses: numbers little-endian, texts and byte strings as an i32 count and their bytes,
// optionals as a presence byte, lists as a count and their items, enumerations as an i32
// index. The records' codecs are generated (bridge_client/dto.h).
//
// Reading is bounds-checked: running past the end, a negative text or block length, or an
// enumeration index out of range throws WireRangeError; a text that is not UTF-8 throws
// WireFormatError. What follows a decoded value is left unread.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "bridge/abi.h"
#include "bridge/entry.h"

namespace brimgorn::bridge {

// A reply that cannot be decoded.
class WireError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
// Bytes too few, a negative length, an enumeration index out of range.
class WireRangeError : public WireError {
 public:
  using WireError::WireError;
};
// A text that is not well-formed UTF-8.
class WireFormatError : public WireError {
 public:
  using WireError::WireError;
};

// A call made in the wrong state: before start-up, a second start-up, a buffer handed over
// twice, a stream read before its sink went out with a call.
class BridgeStateError : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

// A key, passphrase or password. Each copy wipes its bytes when it goes; the bytes travel as
// they are (a text as UTF-8).
class SecretBytes {
 public:
  SecretBytes() = default;
  explicit SecretBytes(std::span<const std::uint8_t> bytes) : _bytes(bytes.begin(), bytes.end()) {}
  explicit SecretBytes(const QByteArray &bytes);
  SecretBytes(const SecretBytes &other) : _bytes(other._bytes) {}
  SecretBytes(SecretBytes &&other) noexcept;
  SecretBytes &operator=(SecretBytes other) noexcept;
  ~SecretBytes();

  std::span<const std::uint8_t> bytes() const { return _bytes; }
  std::size_t size() const { return _bytes.size(); }
  bool operator==(const SecretBytes &other) const { return _bytes == other._bytes; }

 private:
  void wipe();
  std::vector<std::uint8_t> _bytes;
};

class SecretText : public SecretBytes {
 public:
  SecretText() = default;
  explicit SecretText(const QString &text);
  explicit SecretText(std::span<const std::uint8_t> utf8) : SecretBytes(utf8) {}
};

// Where a writer gets and grows its buffer: the core's core_buffer_new and core_buffer_resize.
struct BufferFunctions {
  GbBufferNewFn create = nullptr;
  GbBufferResizeFn resize = nullptr;
};

// The argument buffer of one call. It starts at 8 bytes and grows to the larger of twice its
// size and what a write needs. handOver() gives it away once; the core frees it.
class Writer {
 public:
  struct Buffer {
    std::uint8_t *data;
    std::int32_t capacity;
    std::int32_t used;
  };

  explicit Writer(BufferFunctions functions);
  Writer(const Writer &) = delete;
  Writer &operator=(const Writer &) = delete;

  void u8(std::uint8_t v) { append(&v, 1); }
  void u16(std::uint16_t v) { little(v); }
  void i32(std::int32_t v) { little(static_cast<std::uint32_t>(v)); }
  void u32(std::uint32_t v) { little(v); }
  void i64(std::int64_t v) { little(static_cast<std::uint64_t>(v)); }
  void u64(std::uint64_t v) { little(v); }
  // A count or length: its low 32 bits.
  void count(std::size_t n) { u32(static_cast<std::uint32_t>(n)); }
  void append(const void *bytes, std::size_t n);

  std::int32_t used() const { return _used; }
  // The bytes written so far (tests).
  std::span<const std::uint8_t> written() const { return {_data, static_cast<std::size_t>(_used)}; }
  // Gives the buffer away; a second call throws BridgeStateError.
  Buffer handOver();

 private:
  template <class U>
  void little(U v) {
    std::uint8_t b[sizeof(U)];
    for (std::size_t i = 0; i < sizeof(U); ++i) b[i] = static_cast<std::uint8_t>(v >> (8 * i));
    append(b, sizeof(U));
  }

  BufferFunctions _functions;
  std::uint8_t *_data = nullptr;
  std::int32_t _capacity = 0;
  std::int32_t _used = 0;
  bool _handedOver = false;
};

class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> bytes) : _bytes(bytes) {}

  std::span<const std::uint8_t> take(std::size_t n);
  std::uint8_t u8() { return take(1)[0]; }
  std::uint16_t u16() { return static_cast<std::uint16_t>(little(2)); }
  std::int32_t i32() { return static_cast<std::int32_t>(little(4)); }
  std::uint32_t u32() { return static_cast<std::uint32_t>(little(4)); }
  std::int64_t i64() { return static_cast<std::int64_t>(little(8)); }
  std::uint64_t u64() { return little(8); }
  // A text, byte-string or block length: a negative one is a range error.
  std::size_t length();
  // A strict UTF-8 text.
  QString text();
  // An enumeration index below `cases` (read as unsigned, so a negative one is out of range).
  std::int32_t enumIndex(std::uint32_t cases);
  std::size_t remaining() const { return _bytes.size() - _pos; }

 private:
  std::uint64_t little(std::size_t n);

  std::span<const std::uint8_t> _bytes;
  std::size_t _pos = 0;
};

// Strict UTF-8: throws WireFormatError at the first malformed sequence.
QString decodeUtf8(std::span<const std::uint8_t> bytes);

template <class T>
struct Codec;

template <class T>
void encode(Writer &w, const T &v) {
  Codec<T>::encode(w, v);
}
template <class T>
T decode(Reader &r) {
  return Codec<T>::decode(r);
}

template <>
struct Codec<bool> {
  static void encode(Writer &w, bool v) { w.u8(v ? 1 : 0); }
  static bool decode(Reader &r) { return r.u8() != 0; }
};
template <>
struct Codec<std::uint8_t> {
  static void encode(Writer &w, std::uint8_t v) { w.u8(v); }
  static std::uint8_t decode(Reader &r) { return r.u8(); }
};
template <>
struct Codec<std::uint16_t> {
  static void encode(Writer &w, std::uint16_t v) { w.u16(v); }
  static std::uint16_t decode(Reader &r) { return r.u16(); }
};
template <>
struct Codec<std::int32_t> {
  static void encode(Writer &w, std::int32_t v) { w.i32(v); }
  static std::int32_t decode(Reader &r) { return r.i32(); }
};
template <>
struct Codec<std::uint32_t> {
  static void encode(Writer &w, std::uint32_t v) { w.u32(v); }
  static std::uint32_t decode(Reader &r) { return r.u32(); }
};
template <>
struct Codec<std::int64_t> {
  static void encode(Writer &w, std::int64_t v) { w.i64(v); }
  static std::int64_t decode(Reader &r) { return r.i64(); }
};
template <>
struct Codec<std::uint64_t> {
  static void encode(Writer &w, std::uint64_t v) { w.u64(v); }
  static std::uint64_t decode(Reader &r) { return r.u64(); }
};
template <>
struct Codec<float> {
  static void encode(Writer &w, float v);
  static float decode(Reader &r);
};
template <>
struct Codec<double> {
  static void encode(Writer &w, double v);
  static double decode(Reader &r);
};
template <>
struct Codec<QString> {
  static void encode(Writer &w, const QString &v);
  static QString decode(Reader &r) { return r.text(); }
};
template <>
struct Codec<QByteArray> {
  static void encode(Writer &w, const QByteArray &v);
  static QByteArray decode(Reader &r);
};
template <>
struct Codec<SecretBytes> {
  static void encode(Writer &w, const SecretBytes &v);
  static SecretBytes decode(Reader &r);
};
template <>
struct Codec<SecretText> {
  static void encode(Writer &w, const SecretText &v) { Codec<SecretBytes>::encode(w, v); }
  static SecretText decode(Reader &r);
};

template <class T>
struct Codec<std::optional<T>> {
  static void encode(Writer &w, const std::optional<T> &v) {
    w.u8(v ? 1 : 0);
    if (v) Codec<T>::encode(w, *v);
  }
  static std::optional<T> decode(Reader &r) {
    if (r.u8() == 0) return std::nullopt;
    return Codec<T>::decode(r);
  }
};

// A list: a negative count reads as an empty list and consumes nothing more.
template <class T>
struct Codec<QList<T>> {
  static void encode(Writer &w, const QList<T> &items) {
    w.count(static_cast<std::size_t>(items.size()));
    for (const T &item : items) Codec<T>::encode(w, item);
  }
  static QList<T> decode(Reader &r) {
    std::int32_t n = r.i32();
    QList<T> items;
    // Never reserve more than the bytes left could hold (each item is at least one byte,
    // except a record of nothing, which does not exist).
    if (n > 0) items.reserve(static_cast<qsizetype>(std::min<std::size_t>(static_cast<std::size_t>(n), r.remaining())));
    for (std::int32_t i = 0; i < n; ++i) items.push_back(Codec<T>::decode(r));
    return items;
  }
};

// Number blocks: the count, then the values with no prefix each; a negative count is a range
// error, as for a text.
template <class N>
struct NumberBlockCodec {
  static void encode(Writer &w, const QList<N> &items) {
    w.count(static_cast<std::size_t>(items.size()));
    for (N v : items) Codec<N>::encode(w, v);
  }
  static QList<N> decode(Reader &r) {
    std::size_t n = r.length();
    auto block = r.take(n * sizeof(N));
    Reader values(block);
    QList<N> items;
    items.reserve(static_cast<qsizetype>(n));
    for (std::size_t i = 0; i < n; ++i) items.push_back(Codec<N>::decode(values));
    return items;
  }
};
template <>
struct Codec<QList<std::int32_t>> : NumberBlockCodec<std::int32_t> {};
template <>
struct Codec<QList<std::int64_t>> : NumberBlockCodec<std::int64_t> {};

}  // namespace brimgorn::bridge
