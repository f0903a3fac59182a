/*
 * Moves values between C++ types and the bytes of a bridge call. Arguments go through Writer into
 * one growing buffer, which is handed over once and accepts no writes afterwards. Replies go
 * through Reader, whose reads all pass through take, the one place where bounds are checked and
 * the position advances. The secret types overwrite their bytes before letting them go.
 */
#include "app/src/bridge/codec.h"

#include <QStringDecoder>

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

namespace brimgorn::bridge {

SecretBytes::SecretBytes(const QByteArray &bytes)
    : _bytes(reinterpret_cast<const std::uint8_t *>(bytes.constData()),
             reinterpret_cast<const std::uint8_t *>(bytes.constData()) + bytes.size()) {}

// Takes over the buffer itself, so moving leaves no second copy of the bytes to wipe.
SecretBytes::SecretBytes(SecretBytes &&other) noexcept : _bytes(std::move(other._bytes)) { other._bytes.clear(); }

// The parameter is already a separate object, so self-assignment works. The old bytes are wiped
// before the swap, and the parameter is left with an empty vector.
SecretBytes &SecretBytes::operator=(SecretBytes other) noexcept {
  wipe();
  _bytes.swap(other._bytes);
  return *this;
}

SecretBytes::~SecretBytes() { wipe(); }

void SecretBytes::wipe() {
  if (!_bytes.empty()) {
    // Writes through volatile have to be carried out; plain ones could be dropped as useless just
    // before the memory is freed.
    volatile std::uint8_t *p = _bytes.data();
    for (std::size_t i = 0; i < _bytes.size(); ++i) p[i] = 0;
  }
  _bytes.clear();
}

SecretText::SecretText(const QString &text) {
  QByteArray utf8 = text.toUtf8();
  *this = SecretText(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t *>(utf8.constData()),
                                                   static_cast<std::size_t>(utf8.size())));
  // The UTF-8 text was a temporary copy of the secret, so it is overwritten too.
  utf8.fill('\0');
}

Writer::Writer(BufferFunctions functions) : _functions(functions) {
  _data = _functions.create(8);
  _capacity = 8;
}

void Writer::append(const void *bytes, std::size_t n) {
  if (_handedOver) throw BridgeStateError("the argument buffer was already handed to the core");
  // An empty value may come with a null pointer, which must not reach memcpy.
  if (n == 0) return;
  std::size_t needed = static_cast<std::size_t>(_used) + n;
  if (needed > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
    throw WireRangeError("the arguments do not fit in one call");
  }
  if (needed > static_cast<std::size_t>(_capacity)) {
    // Writing "Errands" puts in 4 bytes of count, then needs 4 + 7 = 11; that exceeds 8, so the
    // buffer grows to 16.
    std::size_t grown = std::max<std::size_t>(static_cast<std::size_t>(_capacity) * 2, needed);
    // Doubling can pass the largest i32, the type capacities have. The check above keeps needed
    // within it, so the clamp never cuts below what is needed.
    grown = std::min<std::size_t>(grown, std::numeric_limits<std::int32_t>::max());
    _data = _functions.resize(_data, _capacity, static_cast<std::int32_t>(grown));
    _capacity = static_cast<std::int32_t>(grown);
  }
  std::memcpy(_data + _used, bytes, n);
  _used = static_cast<std::int32_t>(needed);
}

Writer::Buffer Writer::handOver() {
  if (_handedOver) throw BridgeStateError("the argument buffer was already handed to the core");
  _handedOver = true;
  return {_data, _capacity, _used};
}

std::span<const std::uint8_t> Reader::take(std::size_t n) {
  // Written as a subtraction because _pos never exceeds the size, whereas _pos + n could wrap for
  // a huge n.
  if (n > _bytes.size() - _pos) {
    throw WireRangeError("the reply ends early: " + std::to_string(n) + " bytes wanted at " + std::to_string(_pos) +
                         " of " + std::to_string(_bytes.size()));
  }
  auto part = _bytes.subspan(_pos, n);
  _pos += n;
  return part;
}

std::uint64_t Reader::little(std::size_t n) {
  auto b = take(n);
  std::uint64_t v = 0;
  // Widened before the shift: a byte promotes to int, too narrow for the shifts of up to 56 that 8
  // bytes need.
  for (std::size_t i = 0; i < n; ++i) v |= static_cast<std::uint64_t>(b[i]) << (8 * i);
  return v;
}

std::size_t Reader::length() {
  std::int32_t n = i32();
  if (n < 0) throw WireRangeError("a negative length: " + std::to_string(n));
  return static_cast<std::size_t>(n);
}

QString Reader::text() { return decodeUtf8(take(length())); }

std::int32_t Reader::enumIndex(std::uint32_t cases) {
  std::uint32_t index = u32();
  // An index of -1 reads as 4294967295 and fails this same comparison; the message casts it back
  // to show -1.
  if (index >= cases) {
    throw WireRangeError("enumeration index " + std::to_string(static_cast<std::int32_t>(index)) + " is not below " +
                         std::to_string(cases));
  }
  return static_cast<std::int32_t>(index);
}

QString decodeUtf8(std::span<const std::uint8_t> bytes) {
  // A leading U+FEFF is part of the text, not a byte order mark to drop.
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
  QString text = decoder.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
  // The decoder puts replacement characters where bytes are malformed, so without this check a
  // damaged text would pass as valid.
  if (decoder.hasError()) throw WireFormatError("a text that is not UTF-8");
  return text;
}

void Codec<float>::encode(Writer &w, float v) { w.u32(std::bit_cast<std::uint32_t>(v)); }
float Codec<float>::decode(Reader &r) { return std::bit_cast<float>(r.u32()); }
void Codec<double>::encode(Writer &w, double v) { w.u64(std::bit_cast<std::uint64_t>(v)); }
double Codec<double>::decode(Reader &r) { return std::bit_cast<double>(r.u64()); }

// The count is of UTF-8 bytes, not QString units: "é" is one unit but counts 2.
void Codec<QString>::encode(Writer &w, const QString &v) { Codec<QByteArray>::encode(w, v.toUtf8()); }

void Codec<QByteArray>::encode(Writer &w, const QByteArray &v) {
  w.count(static_cast<std::size_t>(v.size()));
  w.append(v.constData(), static_cast<std::size_t>(v.size()));
}

QByteArray Codec<QByteArray>::decode(Reader &r) {
  auto bytes = r.take(r.length());
  return QByteArray(reinterpret_cast<const char *>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

void Codec<SecretBytes>::encode(Writer &w, const SecretBytes &v) {
  w.count(v.size());
  w.append(v.bytes().data(), v.size());
}

// The secret copies its bytes out of the reply, so it stays valid after the reply is freed.
SecretBytes Codec<SecretBytes>::decode(Reader &r) { return SecretBytes(r.take(r.length())); }

SecretText Codec<SecretText>::decode(Reader &r) { return SecretText(r.take(r.length())); }

}  // namespace brimgorn::bridge
