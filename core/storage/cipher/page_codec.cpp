/*
 * Turns plaintext pages into authenticated ciphertext and back, using OpenSSL contexts that are
 * built once. A key must be set first, then a salt, either through set_salt or by decrypting a
 * page 1 that authenticates under the salt it carries. Encryption fills in the ciphertext and the
 * IV before computing the HMAC over them; decryption checks the HMAC before the cipher sees the
 * page. Setting a key drops the salt, because the MAC context is keyed from both.
 */
#include "core/storage/cipher/page_codec.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <cstring>
#include <utility>

namespace gornbrim::cipher {
namespace {

// 4096 - 80 = 4016 for the IV, so the HMAC starts at 4032 and its 64 bytes end exactly at the page
// end.
constexpr std::size_t iv_offset = page_size - reserve_size;
constexpr std::size_t hmac_offset = iv_offset + iv_size;
constexpr std::uint8_t sqlite_magic[salt_size] = {'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f',
                                                  'o', 'r', 'm', 'a', 't', ' ', '3', '\0'};
// The HMAC key is PBKDF2-HMAC-SHA512 of the raw key over the salt with each byte XOR 0x3a,
// 2 iterations: cheap, because the raw key is already full strength.
constexpr std::uint8_t hmac_salt_mask = 0x3a;
constexpr int hmac_kdf_iterations = 2;

// Bodies are 4016 bytes, or 4000 on page 1, both multiples of the 16-byte AES block, so CBC needs
// no padding.
std::size_t body_offset(std::uint32_t pgno) { return pgno == 1 ? salt_size : 0; }

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool all_zero(const std::uint8_t *p, std::size_t n) {
  std::uint8_t any = 0;
  for (std::size_t i = 0; i < n; ++i) any |= p[i];
  return any == 0;
}

}  // namespace

bool parse_raw_key(std::string_view text, std::span<std::uint8_t, key_size> key) {
  // The length test comes first, so shorter text is never indexed; the one accepted length is 3 +
  // 64 = 67 characters.
  if (text.size() != 3 + 2 * key_size || (text[0] != 'x' && text[0] != 'X') || text[1] != '\'' ||
      text.back() != '\'') {
    return false;
  }
  for (std::size_t i = 0; i < key_size; ++i) {
    // Byte 0 comes from characters 2 and 3, byte 31 from 64 and 65, just before the closing quote
    // at 66.
    int hi = hex_digit(text[2 + 2 * i]);
    int lo = hex_digit(text[3 + 2 * i]);
    // Digits before the bad one are already decoded, so the partial key is wiped. The shape check
    // above returns with `key` untouched.
    if (hi < 0 || lo < 0) {
      OPENSSL_cleanse(key.data(), key.size());
      return false;
    }
    key[i] = static_cast<std::uint8_t>(hi << 4 | lo);
  }
  return true;
}

// Owns its objects through raw pointers. OpenSSL's free functions accept null, so a set that was
// only partly created can still be destroyed.
struct PageCodec::Evp {
  EVP_CIPHER *aes = nullptr;
  EVP_CIPHER_CTX *enc = nullptr;
  EVP_CIPHER_CTX *dec = nullptr;
  EVP_MAC *hmac = nullptr;
  EVP_MAC_CTX *mac = nullptr;    // keyed for the adopted salt
  EVP_MAC_CTX *spare = nullptr;  // keyed for a salt that page 1 has yet to prove

  ~Evp() {
    EVP_MAC_CTX_free(spare);
    EVP_MAC_CTX_free(mac);
    EVP_MAC_free(hmac);
    EVP_CIPHER_CTX_free(dec);
    EVP_CIPHER_CTX_free(enc);
    EVP_CIPHER_free(aes);
  }

  // Leaves `into` keyed for this key and salt. The intermediate MAC key is wiped whether or not
  // the steps succeed.
  bool derive(const std::uint8_t *key, const std::uint8_t *salt, EVP_MAC_CTX *into) {
    std::uint8_t mac_salt[salt_size];
    for (std::size_t i = 0; i < salt_size; ++i) mac_salt[i] = salt[i] ^ hmac_salt_mask;
    std::uint8_t mac_key[key_size];
    bool ok = PKCS5_PBKDF2_HMAC(reinterpret_cast<const char *>(key), key_size, mac_salt, salt_size,
                                hmac_kdf_iterations, EVP_sha512(), key_size, mac_key) == 1;
    // A writable array, because the OSSL_PARAM constructor takes a non-const pointer; the size 0
    // passed with it means the string's own length.
    char digest[] = "SHA512";
    OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                           OSSL_PARAM_construct_end()};
    ok = ok && EVP_MAC_init(into, mac_key, key_size, params) == 1;
    OPENSSL_cleanse(mac_key, sizeof mac_key);
    return ok;
  }

  // HMAC over the encrypted body and the IV, then the page number as 4 bytes little-endian.
  static bool mac_page(EVP_MAC_CTX *ctx, std::uint32_t pgno, const std::uint8_t *page, std::uint8_t *out) {
    std::size_t from = body_offset(pgno);
    // Page 70000 is 0x00011170 and gives the bytes 70 11 01 00. With the number under the HMAC, a
    // genuine page copied to another position fails.
    std::uint8_t number[4] = {static_cast<std::uint8_t>(pgno), static_cast<std::uint8_t>(pgno >> 8),
                              static_cast<std::uint8_t>(pgno >> 16), static_cast<std::uint8_t>(pgno >> 24)};
    std::size_t len = 0;
    // Init with a null key restarts the MAC under the key the context already holds, so no page
    // repeats the derivation.
    return EVP_MAC_init(ctx, nullptr, 0, nullptr) == 1 && EVP_MAC_update(ctx, page + from, hmac_offset - from) == 1 &&
           EVP_MAC_update(ctx, number, sizeof number) == 1 && EVP_MAC_final(ctx, out, &len, hmac_size) == 1 &&
           len == hmac_size;
  }
};

// Failures do not throw; they show up as usable() being false.
PageCodec::PageCodec() : _evp(new (std::nothrow) Evp) {
  if (_evp == nullptr) return;
  _evp->aes = EVP_CIPHER_fetch(nullptr, "AES-256-CBC", nullptr);
  _evp->enc = EVP_CIPHER_CTX_new();
  _evp->dec = EVP_CIPHER_CTX_new();
  _evp->hmac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
  if (_evp->hmac != nullptr) {
    _evp->mac = EVP_MAC_CTX_new(_evp->hmac);
    _evp->spare = EVP_MAC_CTX_new(_evp->hmac);
  }
  // Without the HMAC algorithm `mac` and `spare` stay null, so testing those two covers it as
  // well.
  _usable = _evp->aes && _evp->enc && _evp->dec && _evp->mac && _evp->spare;
}

PageCodec::~PageCodec() {
  OPENSSL_cleanse(_key.data(), _key.size());
  delete _evp;  // OpenSSL wipes the key schedules and HMAC pads as it frees them
}

bool PageCodec::set_key(KeyView key) {
  // Both flags drop before anything can fail, so a failed call leaves the codec without a key
  // rather than with a mixture of old and new.
  _has_key = false;
  _has_salt = false;
  if (!_usable) return false;
  std::memcpy(_key.data(), key.data(), key_size);
  // The key schedule is set up once; each page then only sets its IV.
  if (EVP_EncryptInit_ex2(_evp->enc, _evp->aes, _key.data(), nullptr, nullptr) != 1 ||
      EVP_DecryptInit_ex2(_evp->dec, _evp->aes, _key.data(), nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_set_padding(_evp->enc, 0) != 1 || EVP_CIPHER_CTX_set_padding(_evp->dec, 0) != 1) {
    OPENSSL_cleanse(_key.data(), _key.size());
    return false;
  }
  _has_key = true;
  return true;
}

bool PageCodec::same_key(KeyView key) const {
  // CRYPTO_memcmp takes the same time wherever the first difference lies.
  return _has_key && CRYPTO_memcmp(_key.data(), key.data(), key_size) == 0;
}

bool PageCodec::set_salt(SaltView salt) {
  if (!_has_key) return false;
  if (_has_salt && std::memcmp(_salt.data(), salt.data(), salt_size) == 0) return true;
  // derive rekeys the live MAC context, so the old salt stops being valid here. If it fails,
  // encrypt refuses until a salt is set.
  _has_salt = false;
  if (!_evp->derive(_key.data(), salt.data(), _evp->mac)) return false;
  std::memcpy(_salt.data(), salt.data(), salt_size);
  _has_salt = true;
  return true;
}

bool PageCodec::encrypt(std::uint32_t pgno, PageIn in, PageOut out) {
  std::uint8_t iv[iv_size];
  // With no random bytes the page is refused rather than written under a predictable IV.
  if (RAND_bytes(iv, iv_size) != 1) return false;
  return encrypt(pgno, in, out, iv);
}

bool PageCodec::encrypt(std::uint32_t pgno, PageIn page_in, PageOut page_out, IvView iv) {
  const std::uint8_t *in = page_in.data();
  std::uint8_t *out = page_out.data();
  if (!_has_key || !_has_salt || pgno == 0) return false;
  std::size_t from = body_offset(pgno);
  int len = 0;
  if (EVP_EncryptInit_ex2(_evp->enc, nullptr, nullptr, iv.data(), nullptr) != 1 ||
      EVP_EncryptUpdate(_evp->enc, out + from, &len, in + from, static_cast<int>(iv_offset - from)) != 1 ||
      len != static_cast<int>(iv_offset - from)) {
    return false;
  }
  // The first 16 plaintext bytes of page 1 are not stored; decrypt puts the SQLite magic back in
  // their place.
  if (pgno == 1) std::memcpy(out, _salt.data(), salt_size);
  std::memcpy(out + iv_offset, iv.data(), iv_size);
  // Has to come last, since it reads the ciphertext and IV from `out`.
  return Evp::mac_page(_evp->mac, pgno, out, out + hmac_offset);
}

PageState PageCodec::decrypt(std::uint32_t pgno, PageIn page_in, PageOut page_out) {
  const std::uint8_t *in = page_in.data();
  std::uint8_t *out = page_out.data();
  EVP_MAC_CTX *mac = _evp != nullptr ? _evp->mac : nullptr;
  bool adopt = false;
  bool keyed = _has_key && pgno != 0;
  if (keyed && pgno == 1 && (!_has_salt || std::memcmp(in, _salt.data(), salt_size) != 0)) {
    // The candidate salt is tried in the spare context, so a page that fails leaves the adopted
    // salt and its MAC key intact.
    keyed = _evp->derive(_key.data(), in, _evp->spare);
    mac = _evp->spare;
    adopt = true;
  } else if (keyed && !_has_salt) {
    // Only page 1 carries a salt, so any other page cannot be checked until one is adopted.
    keyed = false;
  }
  std::uint8_t expected[hmac_size];
  if (!keyed || !Evp::mac_page(mac, pgno, in, expected) ||
      CRYPTO_memcmp(expected, in + hmac_offset, hmac_size) != 0) {
    // Must be worked out before the memset, because `out` may be the same buffer as `in`.
    PageState state = all_zero(in, page_size) ? PageState::Blank : PageState::Forged;
    std::memset(out, 0, page_size);
    return state;
  }
  if (adopt) {
    // The swap makes the proven context live without a second derivation; the old one becomes
    // scratch space for the next candidate.
    std::swap(_evp->mac, _evp->spare);
    std::memcpy(_salt.data(), in, salt_size);
    _has_salt = true;
  }
  std::size_t from = body_offset(pgno);
  std::uint8_t iv[iv_size];
  std::memcpy(iv, in + iv_offset, iv_size);
  int len = 0;
  // Only the IV changes here. Because set_key turned padding off, the update returns the whole
  // body at once; with padding on it would hold back the last block and fail the length check.
  if (EVP_DecryptInit_ex2(_evp->dec, nullptr, nullptr, iv, nullptr) != 1 ||
      EVP_DecryptUpdate(_evp->dec, out + from, &len, in + from, static_cast<int>(iv_offset - from)) != 1 ||
      len != static_cast<int>(iv_offset - from)) {
    std::memset(out, 0, page_size);
    return PageState::Forged;
  }
  if (pgno == 1) std::memcpy(out, sqlite_magic, salt_size);
  // When decrypting in place, the old IV and HMAC would otherwise stay in the page.
  std::memset(out + iv_offset, 0, reserve_size);
  return PageState::Ok;
}

}  // namespace gornbrim::cipher
