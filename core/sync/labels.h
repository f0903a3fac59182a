// The domain-separation labels of accounts and sync: HKDF info strings, associated-data
// prefixes, purpose words. Fixed ASCII strings of the stated lengths, all different from one
// another, and the same on every device of an account: once a label is in use it never
// changes, or no device could open what the others sealed. New labels join the table below.
#pragma once

#include <array>
#include <string_view>

namespace gornbrim::sync::labels {

// HKDF-Expand infos over the passphrase's Argon2id output.
inline constexpr std::string_view auth_key = "gornbrim/auth-key/v1";
inline constexpr std::string_view passphrase_kek = "gornbrim/kek-pw/v1";
// HKDF-Expand infos over the master key.
inline constexpr std::string_view master_key_id = "gornbrim/master-key-id/v1";
inline constexpr std::string_view settings_key_id = "gornbrim/settings-key-id/v1";
inline constexpr std::string_view settings_key = "gornbrim/settings/v1";
// A wrapped master key's associated data: the wrap label, then the purpose word.
inline constexpr std::string_view wrap = "gornbrim/wrap/v1/";
inline constexpr std::string_view wrap_passphrase = "mk-pw";
inline constexpr std::string_view wrap_recovery = "mk-rk";
inline constexpr std::string_view wrap_pairing = "mk-pair";
// The first bytes of every record envelope's associated data.
inline constexpr std::string_view record = "gornbrim/record/v1";

static_assert(auth_key.size() == 20);
static_assert(passphrase_kek.size() == 18);
static_assert(master_key_id.size() == 25);
static_assert(settings_key_id.size() == 27);
static_assert(settings_key.size() == 20);
static_assert(wrap.size() == 17);
static_assert(wrap_passphrase.size() == 5);
static_assert(wrap_recovery.size() == 5);
static_assert(wrap_pairing.size() == 7);
static_assert(record.size() == 18);

inline constexpr std::array all = {auth_key, passphrase_kek,  master_key_id, settings_key_id, settings_key,
                                   wrap,     wrap_passphrase, wrap_recovery, wrap_pairing,    record};

consteval bool printable_ascii_and_all_different() {
  for (std::size_t i = 0; i < all.size(); ++i) {
    for (char c : all[i]) {
      if (c < 0x20 || c > 0x7e) return false;
    }
    for (std::size_t j = i + 1; j < all.size(); ++j) {
      if (all[i] == all[j]) return false;
    }
  }
  return true;
}
static_assert(printable_ascii_and_all_different());

}  // namespace gornbrim::sync::labels
