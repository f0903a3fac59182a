// The TLS presentation language as RFC 9420 uses it: big-endian integers, variable-length
// vectors whose length is a QUIC-style varint of 1, 2 or 4 bytes, and optional values behind a
// presence byte. The reader is strict: a varint must take its shortest form, a length never
// exceeds the bytes left (so nothing is reserved for bytes that are absent), a vector's elements
// fill its length exactly, a presence byte is 0 or 1, and a decoded value uses every byte.
// Suite-neutral. Readers and writers are plain values for one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/crypto/secret.h"
#include "core/mls/error.h"

namespace gornbrim::mls {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

inline constexpr std::uint32_t max_varint = (1u << 30) - 1;

// Reads one structure from a byte span. The first failure sticks: every later read gives zero or
// an empty span, more() turns false, so a decoder may read on and check ok() at its end.
class Reader {
 public:
  explicit Reader(ByteView bytes) : _bytes(bytes) {}

  bool ok() const { return _ok; }
  MlsError error() const { return _error; }
  // Whether bytes remain and nothing has failed.
  bool more() const { return _ok && _position < _bytes.size(); }
  std::size_t remaining() const { return _ok ? _bytes.size() - _position : 0; }
  std::size_t position() const { return _position; }

  std::uint8_t u8();
  std::uint16_t u16();
  std::uint32_t u32();
  std::uint64_t u64();
  // A length in the varint form of RFC 9420 section 2.1.2.
  std::uint32_t varint();
  // The next n bytes; fails when fewer remain.
  ByteView raw(std::size_t n);
  // opaque data<V>: a varint length and that many bytes.
  ByteView opaque();
  Bytes opaque_bytes() {
    ByteView v = opaque();
    return Bytes(v.begin(), v.end());
  }
  crypto::SecretBuffer opaque_secret();
  // The presence byte of optional<T>.
  bool presence();

  // T items<V>: calls element(sub) for each element on a reader over the vector's bytes, until
  // they are used up. An element that fails or reads nothing fails this reader.
  template <class F>
  void vector(F &&element) {
    ByteView body = opaque();
    if (!_ok) return;
    Reader sub(body);
    while (sub.more()) {
      std::size_t before = sub._position;
      element(sub);
      if (sub._ok && sub._position == before) sub.fail();
    }
    if (!sub._ok) fail(sub._error);
  }

  // Stops reading with an error; the first error is kept.
  void fail(MlsError e = MlsError::Malformed);
  // ok() and every byte used; otherwise fails with Malformed (a trailing byte).
  bool finish();

 private:
  ByteView _bytes;
  std::size_t _position = 0;
  bool _ok = true;
  MlsError _error = MlsError::Malformed;
};

// Writes one structure. The bytes live in a wiping buffer, so an encoding that holds secrets
// (a group's secrets, a message's plaintext) leaves no copy behind; finish() copies them out for
// public use, finish_secret() hands the buffer over. A length of 2^30 or more cannot be written
// and throws std::length_error: no structure of this library comes near it.
class Writer {
 public:
  Writer() = default;
  explicit Writer(std::size_t capacity) { _out.reserve(capacity); }

  void u8(std::uint8_t v) { _out.push_back(v); }
  void u16(std::uint16_t v);
  void u32(std::uint32_t v);
  void u64(std::uint64_t v);
  void varint(std::uint64_t v);
  void raw(ByteView bytes) { _out.append(bytes); }
  void opaque(ByteView bytes);
  void presence(bool present) { u8(present ? 1 : 0); }

  // T items<V>: body writes the elements; their length is put in front.
  template <class F>
  void vector(F &&body) {
    std::size_t start = _out.size();
    body(*this);
    prefix_length(start);
  }

  std::size_t size() const { return _out.size(); }
  ByteView view() const { return _out.span(); }
  Bytes finish() const { return Bytes(_out.span().begin(), _out.span().end()); }
  crypto::SecretBuffer finish_secret() { return std::move(_out); }

 private:
  void prefix_length(std::size_t start);

  crypto::SecretBuffer _out;
};

// The size of the varint that announces a length n.
std::size_t varint_size(std::uint64_t n);

}  // namespace gornbrim::mls
