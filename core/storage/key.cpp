/*
 * Makes keys from given or random bytes and renders them as key text, with both ways of making a
 * key ending in from_bytes.
 */
#include "core/storage/key.h"

#include <openssl/crypto.h>

#include "core/crypto/random.h"
#include "core/storage/hex.h"

namespace gornbrim {

void DbKey::Wipe::operator()(Bytes *bytes) const {
  // Zeroed before the delete, through a call the compiler may not drop as a dead store.
  OPENSSL_cleanse(bytes->data(), bytes->size());
  delete bytes;
}

DbKey DbKey::from_bytes(std::span<std::uint8_t, size> bytes) {
  std::unique_ptr<Bytes, Wipe> own(new Bytes);
  std::copy(bytes.begin(), bytes.end(), own->begin());
  OPENSSL_cleanse(bytes.data(), bytes.size());
  return DbKey(std::move(own));
}

std::expected<DbKey, StorageError> DbKey::generate() {
  Bytes buffer;
  auto filled = crypto::random_bytes(buffer);
  std::expected<DbKey, StorageError> key = filled ? std::expected<DbKey, StorageError>(from_bytes(buffer))
                                                  : std::unexpected(StorageError{StorageError::Code::Random});
  // On success from_bytes has already zeroed this; the failure path relies on it.
  OPENSSL_cleanse(buffer.data(), buffer.size());
  return key;
}

KeyText::KeyText(const DbKey &key) {
  _text[0] = 'x';
  _text[1] = '\'';
  // The digits fill indexes 2 to 65, leaving 66 for the closing quote.
  write_hex(key.bytes(), _text.data() + 2);
  _text[length - 1] = '\'';
}

KeyText::~KeyText() { OPENSSL_cleanse(_text.data(), _text.size()); }

}  // namespace gornbrim
