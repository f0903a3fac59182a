/*
 * Builds signed MLS key packages and checks those received from others, along with the leaf nodes
 * inside them. Checking goes from the inside out: validate_key_package has validate_leaf_node pass
 * the leaf, then verifies the outer signature and the package's own fields. Building follows the
 * same nesting, since the leaf must be complete and signed before the package around it is signed,
 * and the reference is hashed last. Both directions keep one rule: an extension type that is not a
 * default one must be listed in the leaf's capabilities.
 */
#include "core/mls/key_package.h"

#include <algorithm>

#include "core/mls/hpke.h"

namespace gornbrim::mls {
namespace {

bool listed(const std::vector<std::uint16_t> &list, std::uint16_t value) {
  return std::ranges::find(list, value) != list.end();
}

void add_once(std::vector<std::uint16_t> &list, std::uint16_t value) {
  if (!listed(list, value)) list.push_back(value);
}

// An empty extension list passes, and one unlisted type is enough to fail.
bool extensions_listed(const Extensions &extensions, const Capabilities &capabilities) {
  return std::ranges::all_of(extensions, [&](const Extension &e) {
    return is_default_extension(e.extension_type) || listed(capabilities.extensions, e.extension_type);
  });
}

}  // namespace

// Default types count as supported by every MLS client, so they need no entry in the capabilities.
bool is_default_extension(std::uint16_t type) { return type >= 1 && type <= 5; }
bool is_default_proposal(std::uint16_t type) { return type >= 1 && type <= 7; }

// The credential types in use by members are checked first, so they bind even when required is
// null. Extensions and proposals have defaults but credentials have none, so a credential type
// must always be listed. A required type 6, for example, passes unlisted as a proposal, but as an
// extension it must be in the capabilities.
bool meets_requirements(const Capabilities &capabilities, const RequiredCapabilitiesExtension *required,
                        std::span<const std::uint16_t> member_credentials) {
  for (std::uint16_t type : member_credentials) {
    if (!listed(capabilities.credentials, type)) return false;
  }
  if (!required) return true;
  return std::ranges::all_of(
             required->extension_types,
             [&](std::uint16_t t) { return is_default_extension(t) || listed(capabilities.extensions, t); }) &&
         std::ranges::all_of(
             required->proposal_types,
             [&](std::uint16_t t) { return is_default_proposal(t) || listed(capabilities.proposals, t); }) &&
         std::ranges::all_of(required->credential_types,
                             [&](std::uint16_t t) { return listed(capabilities.credentials, t); });
}

std::expected<void, MlsError> validate_leaf_node(const CipherSuite &suite, const LeafNode &leaf,
                                                 const LeafRules &rules) {
  if (leaf.leaf_node_source != rules.source) return std::unexpected(MlsError::InvalidLeafNode);
  // The group id and leaf index go into the signed bytes for leaves from an update or a commit, so
  // such a leaf does not verify in another group or at another position.
  if (!suite.verify_with_label(leaf.signature_key, "LeafNodeTBS", leaf_node_tbs(leaf, rules.group_id, rules.leaf_index),
                               leaf.signature)) {
    return std::unexpected(MlsError::BadSignature);
  }
  const Capabilities &caps = leaf.capabilities;
  if (!extensions_listed(leaf.extensions, caps)) return std::unexpected(MlsError::InvalidLeafNode);
  if (!listed(caps.credentials, leaf.credential.credential_type())) return std::unexpected(MlsError::InvalidLeafNode);
  if (!meets_requirements(caps, rules.required, rules.member_credentials)) {
    return std::unexpected(MlsError::InvalidLeafNode);
  }
  // Only key package leaves carry a lifetime, and without a time in the rules it is not checked.
  // Both ends are inclusive: with a lifetime of 100 to 200, times 100 and 200 pass while 99 and
  // 201 fail.
  if (rules.now && leaf.leaf_node_source == LeafNodeSource::key_package &&
      (*rules.now < leaf.lifetime.not_before || *rules.now > leaf.lifetime.not_after)) {
    return std::unexpected(MlsError::InvalidLeafNode);
  }
  // The caller's credential check comes last, so it sees only leaves whose signature and
  // capabilities have already passed.
  if (rules.credential_valid && !rules.credential_valid(leaf.credential, leaf.signature_key)) {
    return std::unexpected(MlsError::InvalidLeafNode);
  }
  return {};
}

std::expected<void, MlsError> validate_key_package(const CipherSuite &suite, const KeyPackage &key_package,
                                                   const LeafRules &rules) {
  if (key_package.version != mls10 || key_package.cipher_suite != suite.id()) {
    return std::unexpected(MlsError::InvalidKeyPackage);
  }
  // The copy lets the source be forced to key_package whatever the caller set, so a leaf made for
  // an update or commit cannot pass inside a key package.
  LeafRules leaf_rules = rules;
  leaf_rules.source = LeafNodeSource::key_package;
  if (auto ok = validate_leaf_node(suite, key_package.leaf_node, leaf_rules); !ok) return ok;
  // The leaf's signature does not cover the init key or the package's extensions; this second one
  // does, under the same signature key.
  if (!suite.verify_with_label(key_package.leaf_node.signature_key, "KeyPackageTBS", key_package_tbs(key_package),
                               key_package.signature)) {
    return std::unexpected(MlsError::BadSignature);
  }
  // The init key serves only to receive a Welcome, while the encryption key goes on being used in
  // the tree, so the two must be different keys.
  if (key_package.init_key == key_package.leaf_node.encryption_key) {
    return std::unexpected(MlsError::InvalidKeyPackage);
  }
  if (!extensions_listed(key_package.extensions, key_package.leaf_node.capabilities)) {
    return std::unexpected(MlsError::InvalidKeyPackage);
  }
  return {};
}

// The hash covers the whole encoding, signature included, so it can be taken only once the package
// is signed.
Bytes key_package_ref(const CipherSuite &suite, const KeyPackage &key_package) {
  return suite.key_package_ref(encode(key_package));
}

// The extension is a bare marker: one of this type that carries data does not count.
bool is_last_resort(const KeyPackage &key_package) {
  return std::ranges::any_of(key_package.extensions, [](const Extension &e) {
    return e.extension_type == extension_type::last_resort && e.extension_data.empty();
  });
}

std::expected<HeldKeyPackage, MlsError> build_key_package(const CipherSuite &suite, const SigningKey &signer,
                                                          KeyPackageOptions options) {
  auto init = hpke::generate_key_pair();
  if (!init) return std::unexpected(init.error());
  auto encryption = hpke::generate_key_pair();
  if (!encryption) return std::unexpected(encryption.error());

  // This must come before the loop below, which copies extension types into the capabilities;
  // otherwise validate_key_package could refuse the package for an unlisted type.
  if (options.last_resort) options.extensions.push_back(Extension{extension_type::last_resort, {}});
  Capabilities caps = std::move(options.capabilities);
  add_once(caps.versions, mls10);
  add_once(caps.cipher_suites, suite.id());
  // The credential type is read here, before the credential is moved into the leaf.
  add_once(caps.credentials, options.credential.credential_type());
  for (const Extensions *list : {&options.leaf_extensions, &options.extensions}) {
    for (const Extension &e : *list) {
      if (!is_default_extension(e.extension_type)) add_once(caps.extensions, e.extension_type);
    }
  }

  KeyPackage kp;
  kp.cipher_suite = suite.id();
  kp.init_key.assign(init->public_key.begin(), init->public_key.end());
  LeafNode &leaf = kp.leaf_node;
  leaf.encryption_key.assign(encryption->public_key.begin(), encryption->public_key.end());
  leaf.signature_key.assign(signer.public_key().begin(), signer.public_key().end());
  leaf.credential = std::move(options.credential);
  leaf.capabilities = std::move(caps);
  leaf.leaf_node_source = LeafNodeSource::key_package;
  leaf.lifetime = options.lifetime;
  leaf.extensions = std::move(options.leaf_extensions);
  // Every leaf field must be set by now, as a later change would break the signature. A key
  // package belongs to no group yet, so the group id is empty and the index 0; neither is part of
  // the signed bytes for this source.
  leaf.signature = suite.sign_with_label(signer, "LeafNodeTBS", leaf_node_tbs(leaf, {}, 0));
  kp.extensions = std::move(options.extensions);
  kp.signature = suite.sign_with_label(signer, "KeyPackageTBS", key_package_tbs(kp));

  // The reference is computed before kp is moved into the result. The two private keys leave with
  // it, so the caller holds what it needs to open a Welcome and to act as the leaf.
  Bytes ref = key_package_ref(suite, kp);
  return HeldKeyPackage{std::move(kp), std::move(ref), std::move(init->private_key),
                        std::move(encryption->private_key)};
}

}  // namespace gornbrim::mls
