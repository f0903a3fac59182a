// KeyPackages (RFC 9420 sections 10, 10.1) and the checks of a leaf node (section 7.3): building
// a signed KeyPackage with fresh init and encryption keys, validating one received or about to
// be added, and its KeyPackageRef. The lifetime is checked on a clock the caller passes, for
// KeyPackages only (leaves already in a tree keep theirs). A KeyPackage whose extensions carry
// the last-resort extension (type 0x000A, empty) may be used by more than one Welcome.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>

#include "core/crypto/secret.h"
#include "core/mls/error.h"
#include "core/mls/messages.h"
#include "core/mls/suite.h"

namespace gornbrim::mls {

namespace extension_type {
inline constexpr std::uint16_t last_resort = 0x000a;
}  // namespace extension_type

// Whether an extension or proposal type is one every client supports without listing it.
bool is_default_extension(std::uint16_t type);
bool is_default_proposal(std::uint16_t type);

// Decides whether a credential stands for its signature key; the application's hook.
using CredentialValidator = std::function<bool(const Credential &credential, ByteView signature_key)>;

// What a leaf is checked against besides itself.
struct LeafRules {
  LeafNodeSource source = LeafNodeSource::key_package;
  ByteView group_id;             // update and commit sources
  std::uint32_t leaf_index = 0;  // update and commit sources
  // Seconds since the epoch; the lifetime is checked only when given.
  std::optional<std::uint64_t> now;
  // The group's required capabilities, when it has them.
  const RequiredCapabilitiesExtension *required = nullptr;
  // Credential types the group's members use; each must be in the leaf's capabilities.
  std::vector<std::uint16_t> member_credentials;
  CredentialValidator credential_valid;
};

// Whether a leaf's capabilities list every credential type the members use and what the group
// requires (its non-default extension and proposal types, its credential types).
bool meets_requirements(const Capabilities &capabilities, const RequiredCapabilitiesExtension *required,
                        std::span<const std::uint16_t> member_credentials);

// Source, signature, listed extensions and credential type, required capabilities, lifetime
// and credential.
std::expected<void, MlsError> validate_leaf_node(const CipherSuite &suite, const LeafNode &leaf,
                                                 const LeafRules &rules);

// Validation of a KeyPackage for a group of `suite` (section 10.1): version and suite, its leaf
// (key_package source, lifetime on `rules.now`), its signature, init key differing from the
// encryption key, its own extensions listed in the leaf's capabilities.
std::expected<void, MlsError> validate_key_package(const CipherSuite &suite, const KeyPackage &key_package,
                                                   const LeafRules &rules);

Bytes key_package_ref(const CipherSuite &suite, const KeyPackage &key_package);
bool is_last_resort(const KeyPackage &key_package);

// A KeyPackage with its private keys, as its owner holds it.
struct HeldKeyPackage {
  KeyPackage key_package;
  Bytes ref;
  crypto::KeyBox<32> init_private;
  crypto::KeyBox<32> encryption_private;
};

struct KeyPackageOptions {
  Credential credential;
  Lifetime lifetime;
  Extensions leaf_extensions;
  Extensions extensions;
  bool last_resort = false;
  // Further capabilities to announce beside the suite, MLS 1.0, the credential's type and the
  // non-default extensions used.
  Capabilities capabilities;
};

// A KeyPackage of this build's suite with fresh init and encryption keys, signed by `signer`.
std::expected<HeldKeyPackage, MlsError> build_key_package(const CipherSuite &suite, const SigningKey &signer,
                                                          KeyPackageOptions options);

}  // namespace gornbrim::mls
