#include "core/sync/keys/keys.h"

#include <unicode/unorm2.h>
#include <unicode/ustring.h>

#include <cassert>
#include <limits>

namespace gornbrim::sync {
namespace {

constexpr UChar32 replacement_character = 0xFFFD;

// UTF-16 text in a zeroizing buffer: ICU's C API reads and writes caller-owned arrays, so no
// copy of the passphrase ever lands in memory that is not wiped (a UnicodeString's would).
struct Utf16 {
  crypto::SecretBuffer buffer;
  explicit Utf16(std::size_t units) : buffer(units * sizeof(UChar)) {}
  UChar *data() { return reinterpret_cast<UChar *>(buffer.data()); }
  std::int32_t capacity() const { return static_cast<std::int32_t>(buffer.size() / sizeof(UChar)); }
};

// A normal form and how many times longer it can make a text in UTF-16 units, a segment that ICU
// decomposes before composing it included (Unicode's stated bounds: 3 for NFC, with 4 for the
// decomposed segment; 18 for NFKC, U+FDFA's 18 letters). With those capacities ICU never has to
// move the text into a block of its own; the UTF-8 length is asked first.
struct Form {
  const UNormalizer2 *(*instance)(UErrorCode *);
  std::size_t growth;
};
constexpr Form nfc{unorm2_getNFCInstance, 4};
constexpr Form nfkc{unorm2_getNFKCInstance, 18};

crypto::SecretBuffer normalised(std::string_view text, Form form) {
  const std::size_t limit = (std::numeric_limits<std::int32_t>::max() - 1) / form.growth;
  crypto::SecretBuffer utf8;
  if (text.size() > limit) {
    // Beyond what ICU can address (a text of over a hundred million bytes): kept as typed.
    utf8.append({reinterpret_cast<const std::uint8_t *>(text.data()), text.size()});
    return utf8;
  }
  Utf16 source(text.size() + 1);
  UErrorCode status = U_ZERO_ERROR;
  std::int32_t source_units = 0;
  u_strFromUTF8WithSub(source.data(), source.capacity(), &source_units, text.data(),
                       static_cast<std::int32_t>(text.size()), replacement_character, nullptr, &status);
  Utf16 normal(form.growth * static_cast<std::size_t>(source_units) + 1);
  std::int32_t normal_units = 0;
  if (U_SUCCESS(status) && source_units > 0) {
    normal_units = unorm2_normalize(form.instance(&status), source.data(), source_units, normal.data(),
                                    normal.capacity(), &status);
  }
  std::int32_t utf8_length = 0;
  if (U_SUCCESS(status) && normal_units > 0) {
    UErrorCode preflight = U_ZERO_ERROR;
    u_strToUTF8(nullptr, 0, &utf8_length, normal.data(), normal_units, &preflight);
    utf8.resize(static_cast<std::size_t>(utf8_length));
    u_strToUTF8(reinterpret_cast<char *>(utf8.data()), utf8_length, &utf8_length, normal.data(), normal_units, &status);
    if (status == U_STRING_NOT_TERMINATED_WARNING) status = U_ZERO_ERROR;
  }
  // With these capacities ICU has nothing to refuse, and its data is built into the library.
  assert(U_SUCCESS(status));
  return utf8;
}

// The normal form of `typed`, which is then wiped (spare capacity included) and keeps its length.
crypto::SecretBuffer take_normalised(std::string &typed, Form form) {
  std::size_t length = typed.size();
  crypto::SecretBuffer utf8 = normalised(typed, form);
  typed.resize(typed.capacity());
  crypto::wipe(typed.data(), typed.size());
  typed.resize(length);
  return utf8;
}

}  // namespace

std::expected<KeyId, CryptoError> KeyId::generate() {
  Bytes bytes;
  if (auto filled = crypto::random::fill(bytes); !filled) return std::unexpected(crypto_error(filled.error()));
  return KeyId(bytes);
}

std::string to_hex(const KeyId &id) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * KeyId::size);
  for (std::uint8_t b : id.bytes()) {
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 0x0F]);
  }
  return out;
}

Passphrase Passphrase::create(std::string &&typed) { return Passphrase(take_normalised(typed, nfc)); }

Passphrase Passphrase::create_nfkc(std::string &&typed) { return Passphrase(take_normalised(typed, nfkc)); }

}  // namespace gornbrim::sync
