// The domain-separation labels of accounts and sync: HKDF info strings, associated-data
// prefixes, purpose words. Fixed ASCII strings of the stated lengths, all different from one
// another, and the same on every device of an account: once a label is in use it never
// changes, or no device could open what the others sealed. New labels join the table below.
#pragma once

#include <array>
#include <cstdint>
#include <span>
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
// The recovery key: the prefix of its checksum's SHA-256 input, the HKDF-Extract salt over its
// bytes, and the HKDF-Expand infos of the recovery auth key and kek_rk.
inline constexpr std::string_view recovery_checksum = "gornbrim/recovery-checksum/v1";
inline constexpr std::string_view recovery_salt = "gornbrim/recovery/v1";
inline constexpr std::string_view recovery_auth_key = "gornbrim/recovery-auth-key/v1";
inline constexpr std::string_view recovery_kek = "gornbrim/kek-rk/v1";
// The first bytes of the messages a device signs; the server rebuilds them with the same labels.
// None is a prefix of another, so no message of one kind reads as one of another.
inline constexpr std::string_view device_login = "gornbrim/device-login/v1";
inline constexpr std::string_view refresh = "gornbrim/refresh/v1";
inline constexpr std::string_view passphrase_reset = "gornbrim/passphrase-reset/v1";
inline constexpr std::string_view reset_start = "gornbrim/passphrase-reset-start/v1";
inline constexpr std::string_view vault_reset_cancel = "gornbrim/vault-reset-cancel/v1";
// HKDF-Expand infos over a pairing's PRK: the pair key that wraps the master key in the mailbox,
// and the 8 bytes of the comparison code.
inline constexpr std::string_view pair_key = "gornbrim/pair-key/v1";
inline constexpr std::string_view pair_code = "gornbrim/pair-code/v1";
// The backup file: the first bytes of its associated data, the HKDF-Expand info of its key over
// the password's Argon2id output, and the prefix of its checksum's SHA-256 input.
inline constexpr std::string_view backup = "gornbrim/backup/v1";
inline constexpr std::string_view backup_key = "gornbrim/backup-key/v1";
inline constexpr std::string_view backup_checksum = "gornbrim/backup-checksum/v1";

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
static_assert(recovery_checksum.size() == 29);
static_assert(recovery_salt.size() == 20);
static_assert(recovery_auth_key.size() == 29);
static_assert(recovery_kek.size() == 18);
static_assert(device_login.size() == 24);
static_assert(refresh.size() == 19);
static_assert(passphrase_reset.size() == 28);
static_assert(reset_start.size() == 34);
static_assert(vault_reset_cancel.size() == 30);
static_assert(pair_key.size() == 20);
static_assert(pair_code.size() == 21);
static_assert(backup.size() == 18);
static_assert(backup_key.size() == 22);
static_assert(backup_checksum.size() == 27);

inline constexpr std::array all = {
    auth_key,           passphrase_kek, master_key_id, settings_key_id, settings_key,      wrap,
    wrap_passphrase,    wrap_recovery,  wrap_pairing,  record,          recovery_checksum, recovery_salt,
    recovery_auth_key,  recovery_kek,   device_login,  refresh,         passphrase_reset,  reset_start,
    vault_reset_cancel, pair_key,       pair_code,     backup,          backup_key,        backup_checksum};

inline constexpr std::array signed_messages = {device_login, refresh, passphrase_reset, reset_start,
                                               vault_reset_cancel};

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

consteval bool no_signed_message_label_starts_another() {
  for (std::size_t i = 0; i < signed_messages.size(); ++i) {
    for (std::size_t j = 0; j < signed_messages.size(); ++j) {
      if (i != j && signed_messages[j].starts_with(signed_messages[i])) return false;
    }
  }
  return true;
}
static_assert(no_signed_message_label_starts_another());

// A label as the bytes that are hashed, signed or authenticated.
inline std::span<const std::uint8_t> bytes(std::string_view label) {
  return {reinterpret_cast<const std::uint8_t *>(label.data()), label.size()};
}

}  // namespace gornbrim::sync::labels
