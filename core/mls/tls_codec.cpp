/*
 * Reads and writes the TLS encoding MLS uses: big-endian integers, variable-size length prefixes
 * and byte strings. Reader takes its bytes through raw(), which checks bounds, and once a read
 * fails the later ones give zeros or empty views. Callers can therefore read a whole structure and
 * check once at the end with finish().
 */
#include "core/mls/tls_codec.h"

#include <cstring>
#include <stdexcept>

namespace gornbrim::mls {

void Reader::fail(MlsError e) {
  if (_ok) _error = e;
  _ok = false;
}

ByteView Reader::raw(std::size_t n) {
  if (!_ok) return {};
  // Compares with what is left instead of adding n to the position, which could overflow. The view
  // returned points into the input, so the input must outlive it.
  if (n > _bytes.size() - _position) {
    fail();
    return {};
  }
  ByteView v = _bytes.subspan(_position, n);
  _position += n;
  return v;
}

std::uint8_t Reader::u8() {
  ByteView v = raw(1);
  return v.empty() ? 0 : v[0];
}

std::uint16_t Reader::u16() {
  ByteView v = raw(2);
  return v.empty() ? 0 : static_cast<std::uint16_t>(v[0] << 8 | v[1]);
}

std::uint32_t Reader::u32() {
  ByteView v = raw(4);
  if (v.empty()) return 0;
  return std::uint32_t{v[0]} << 24 | std::uint32_t{v[1]} << 16 | std::uint32_t{v[2]} << 8 | v[3];
}

std::uint64_t Reader::u64() {
  ByteView v = raw(8);
  std::uint64_t n = 0;
  for (std::uint8_t b : v) n = n << 8 | b;
  return n;
}

std::uint32_t Reader::varint() {
  std::uint8_t first = u8();
  if (!_ok) return 0;
  // The top two bits give the size and the low six start the value: 40 64 reads as 100. 40 25 is
  // refused, since 37 fits in one byte; each value thus has a single encoding.
  std::uint32_t n = first & 0x3f;
  switch (first >> 6) {
    case 0:
      return n;
    case 1:
      n = n << 8 | u8();
      if (_ok && n < 0x40) fail();  // fits in one byte
      return _ok ? n : 0;
    case 2:
      for (int i = 0; i < 3; ++i) n = n << 8 | u8();
      if (_ok && n < 0x4000) fail();  // fits in two bytes
      return _ok ? n : 0;
    default:
      fail();  // the 8-byte form is not part of MLS
      return 0;
  }
}

ByteView Reader::opaque() {
  std::uint32_t n = varint();
  return raw(n);
}

crypto::SecretBuffer Reader::opaque_secret() {
  ByteView v = opaque();
  crypto::SecretBuffer out;
  out.append(v);
  return out;
}

bool Reader::presence() {
  std::uint8_t b = u8();
  if (b > 1) fail();
  return _ok && b == 1;
}

bool Reader::finish() {
  if (_ok && _position != _bytes.size()) fail();
  return _ok;
}

void Writer::u16(std::uint16_t v) {
  std::uint8_t b[2] = {static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
  raw(b);
}

void Writer::u32(std::uint32_t v) {
  std::uint8_t b[4] = {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
                       static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
  raw(b);
}

void Writer::u64(std::uint64_t v) {
  std::uint8_t b[8];
  for (int i = 0; i < 8; ++i) b[i] = static_cast<std::uint8_t>(v >> (56 - 8 * i));
  raw(b);
}

std::size_t varint_size(std::uint64_t n) {
  // 63 takes one byte, 64 and 16383 take two, 16384 takes four.
  if (n < 0x40) return 1;
  if (n < 0x4000) return 2;
  if (n <= max_varint) return 4;
  throw std::length_error("MLS vector of 2^30 bytes or more");
}

void Writer::varint(std::uint64_t v) {
  switch (varint_size(v)) {
    case 1:
      u8(static_cast<std::uint8_t>(v));
      break;
    case 2:
      u16(static_cast<std::uint16_t>(0x4000 | v));
      break;
    default:
      u32(static_cast<std::uint32_t>(0x8000'0000u | v));
      break;
  }
}

void Writer::opaque(ByteView bytes) {
  varint(bytes.size());
  raw(bytes);
}

// Puts a length in front of everything written since start, for content whose size is not known
// beforehand. Nested vectors must be closed innermost first, because the outer length counts the
// inner prefix.
void Writer::prefix_length(std::size_t start) {
  std::size_t length = _out.size() - start;
  std::size_t h = varint_size(length);
  _out.resize(_out.size() + h);
  // Taken after the resize, which may move the buffer. The shift below overlaps itself, hence
  // memmove.
  std::uint8_t *base = _out.data() + start;
  std::memmove(base + h, base, length);
  std::uint32_t v = static_cast<std::uint32_t>(length);
  if (h == 1) {
    base[0] = static_cast<std::uint8_t>(v);
  } else if (h == 2) {
    // The shift binds before the OR: a length of 300 gives 41 2c.
    base[0] = static_cast<std::uint8_t>(0x40 | v >> 8);
    base[1] = static_cast<std::uint8_t>(v);
  } else {
    base[0] = static_cast<std::uint8_t>(0x80 | v >> 24);
    base[1] = static_cast<std::uint8_t>(v >> 16);
    base[2] = static_cast<std::uint8_t>(v >> 8);
    base[3] = static_cast<std::uint8_t>(v);
  }
}

}  // namespace gornbrim::mls
