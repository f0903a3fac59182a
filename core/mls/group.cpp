/*
 * Keeps one member's state in an MLS group: it creates or joins the group, sends proposals,
 * commits and application data, and processes what other members send. Proposals gather in a
 * pending list, and one routine applies a list to copies of the tree and context, for commits sent
 * and received alike. The next epoch is built completely beside the current one and then
 * installed, which archives the old epoch and clears the pending state. An own commit waits in a
 * staged state until it is merged, while another member's next epoch is installed once its
 * confirmation tag has been verified.
 */
#include "core/mls/group.h"

#include <algorithm>
#include <set>

#include "core/crypto/random.h"
#include "core/mls/framing.h"
#include "core/mls/transcript.h"
#include "core/mls/tree_math.h"

namespace gornbrim::mls {

// What a commit's proposals lead to, before any path is merged. The epoch number and tree hash in
// the context are still those of the old epoch, so the caller must set both before using it for
// the next one.
struct Group::Applied {
  GroupContext context;  // the old one with the new extensions
  Tree tree;
  // Leaf indexes of the new members, in step with `added_packages`: entry i of each describes the
  // same member. They are left out of the path encryption and served by the Welcome.
  std::vector<std::uint32_t> added;
  std::vector<KeyPackage> added_packages;
  std::vector<PreSharedKeyId> psks;
  bool own_removed = false;
};

namespace {

crypto::SecretBuffer copy_secret(ByteView bytes) {
  crypto::SecretBuffer out;
  out.append(bytes);
  return out;
}

// The public half is computed again from the private key, so the two halves of the copy always
// belong together.
hpke::KeyPair copy_pair(const crypto::KeyBox<32> &private_key) {
  return hpke::KeyPair{crypto::KeyBox<32>::copy_of(private_key.bytes()), hpke::public_key_of(private_key.bytes())};
}

// Callers hand the result on as a pointer, null when it is empty, so the optional has to stay
// alive until the check that reads it is done.
std::optional<RequiredCapabilitiesExtension> required_capabilities(const Extensions &extensions) {
  for (const Extension &e : extensions) {
    if (e.extension_type != extension_type::required_capabilities) continue;
    if (auto r = decode<RequiredCapabilitiesExtension>(e.extension_data)) return *r;
  }
  return std::nullopt;
}

// Signature and encryption keys appear once in the tree.
std::expected<void, MlsError> check_unique_keys(const Tree &tree) {
  // Signature keys and encryption keys are compared separately, but leaves and parent nodes share
  // one set of encryption keys, so a parent may not repeat a leaf's key either.
  std::set<Bytes> signature_keys, encryption_keys;
  for (std::uint32_t n = 0; n < tree.node_count(); ++n) {
    if (tree.blank(n)) continue;
    if (tree_math::is_leaf(n)) {
      // Leaves sit at the even node numbers, so node 4 is leaf 2.
      const LeafNode &l = *tree.leaf(n / 2);
      if (!signature_keys.insert(l.signature_key).second || !encryption_keys.insert(l.encryption_key).second) {
        return std::unexpected(MlsError::DuplicateKey);
      }
    } else if (!encryption_keys.insert(tree.parent_node(n)->encryption_key).second) {
      return std::unexpected(MlsError::DuplicateKey);
    }
  }
  return {};
}

// Every member's leaf lists what the group requires and every credential type another member
// uses (RFC 9420 sections 7.3 and 12.4.3.1): a tree that breaks this is refused whole.
std::expected<void, MlsError> check_capabilities(const Tree &tree, const Extensions &context_extensions) {
  auto required = required_capabilities(context_extensions);
  // The credential types are gathered over the whole tree first, because each leaf is measured
  // against all of them. If one member uses type 1 and another type 2, both leaves must list 1 and
  // 2.
  std::vector<std::uint16_t> in_use;
  for (std::uint32_t m : tree.members()) {
    const std::uint16_t type = tree.leaf(m)->credential.credential_type();
    if (std::ranges::find(in_use, type) == in_use.end()) in_use.push_back(type);
  }
  for (std::uint32_t m : tree.members()) {
    if (!meets_requirements(tree.leaf(m)->capabilities, required ? &*required : nullptr, in_use)) {
      return std::unexpected(MlsError::InvalidLeafNode);
    }
  }
  return {};
}

// A tree carried inside the GroupInfo takes precedence over the one the caller gives, and with
// neither there is nothing to join. The tree is only decoded here; `join` compares it with the
// signed tree hash.
std::expected<Tree, MlsError> tree_of(const CipherSuite &suite, const GroupInfo &info, const RatchetTree *given) {
  for (const Extension &e : info.extensions) {
    if (e.extension_type == extension_type::ratchet_tree) return Tree::decode(suite, e.extension_data);
  }
  if (!given) return std::unexpected(MlsError::InvalidTree);
  return Tree::from_wire(suite, *given);
}

// The view refers to the context and secrets it was made from, so it is built afresh for each call
// and must not be kept across `install`.
EpochView view_of(const CipherSuite &suite, const GroupContext &context, const KeyScheduleEpoch &secrets) {
  return EpochView{suite, context, secrets.membership_key(), secrets.sender_data_secret()};
}

}  // namespace

Group::Group(GroupConfig config, SigningKey signer, Epoch epoch, TreeKeys keys)
    : _config(std::move(config)),
      _suite(CipherSuite::standard()),
      _signer(std::move(signer)),
      _keys(std::move(keys)),
      _epoch(std::move(epoch)) {}

// Every epoch, created, joined, committed or received, is assembled here: the interim transcript
// hash follows from the confirmed one and the epoch's confirmation tag, and the secret tree has
// one leaf per leaf of the ratchet tree.
std::expected<Group::Epoch, MlsError> Group::make_epoch(const CipherSuite &suite, GroupContext context, Tree tree,
                                                        KeyScheduleEpoch secrets, ByteView confirmation_tag,
                                                        const RatchetWindow &window) {
  // Has to come before the return, which moves the context away. The next commit hashes on from
  // this interim value.
  Bytes interim = interim_transcript_hash(suite, context.confirmed_transcript_hash, confirmation_tag);
  auto secret_tree = SecretTree::make(suite, secrets.encryption_secret(), tree.leaf_count(), window);
  if (!secret_tree) return std::unexpected(secret_tree.error());
  return Epoch{std::move(context), std::move(tree), std::move(secrets), std::move(*secret_tree), std::move(interim)};
}

Group::~Group() = default;
Group::Group(Group &&) noexcept = default;
Group &Group::operator=(Group &&) noexcept = default;

std::expected<Group, MlsError> Group::create(GroupConfig config, Bytes group_id, SigningKey signer,
                                             Credential credential, Extensions group_extensions) {
  CipherSuite suite = CipherSuite::standard();
  auto leaf_key = hpke::generate_key_pair();
  if (!leaf_key) return std::unexpected(leaf_key.error());
  LeafNode leaf;
  leaf.encryption_key.assign(leaf_key->public_key.begin(), leaf_key->public_key.end());
  leaf.signature_key.assign(signer.public_key().begin(), signer.public_key().end());
  leaf.capabilities.versions = {mls10};
  leaf.capabilities.cipher_suites = {suite.id()};
  leaf.capabilities.credentials = {credential.credential_type()};
  // A member has to list the non-default extensions its group uses, so the creator's leaf takes
  // them from the group's own list. Default ones need no listing.
  for (const Extension &e : group_extensions) {
    if (!is_default_extension(e.extension_type)) leaf.capabilities.extensions.push_back(e.extension_type);
  }
  leaf.credential = std::move(credential);
  leaf.leaf_node_source = LeafNodeSource::key_package;
  // Without a clock the lifetime starts at 0. It ends at the largest 64-bit value, so the
  // creator's leaf does not run out.
  std::uint64_t now = config.clock ? config.clock() : 0;
  leaf.lifetime = {now, ~std::uint64_t{0}};
  // Signed last, because the signature covers the fields set above. A leaf of key package origin
  // is not bound to a group or position, hence the empty group id and index 0.
  leaf.signature = suite.sign_with_label(signer, "LeafNodeTBS", leaf_node_tbs(leaf, {}, 0));

  Tree tree = Tree::with_leaf(suite, std::move(leaf));
  GroupContext context;
  context.cipher_suite = suite.id();
  context.group_id = std::move(group_id);
  // The key schedule below takes in the encoded context, so the tree hash and extensions must be
  // in place before it runs.
  context.tree_hash = tree.root_hash();
  context.extensions = std::move(group_extensions);

  // No earlier epoch exists to derive from, so this random init secret is the one secret the first
  // epoch rests on, and creation stops if it cannot be drawn.
  crypto::SecretBuffer init(suite.hash_size());
  if (!crypto::random::fill(init.span())) return std::unexpected(MlsError::RandomUnavailable);
  crypto::SecretBuffer zeros(suite.hash_size());
  auto secrets = KeyScheduleEpoch::from_init_secret(suite, init.span(), zeros.span(), {}, encode(context));
  if (!secrets) return std::unexpected(secrets.error());
  // Computed while the context and secrets are still here, as the next call moves both away.
  Bytes tag = confirmation_tag(suite, secrets->confirmation_key(), context.confirmed_transcript_hash);
  auto epoch = make_epoch(suite, std::move(context), std::move(tree), std::move(*secrets), tag, config.window);
  if (!epoch) return std::unexpected(epoch.error());
  return Group(std::move(config), std::move(signer), std::move(*epoch), TreeKeys(0, std::move(*leaf_key)));
}

// Looks for the first entry addressed to a held key package and opens the layers in turn: the init
// key opens the group secrets, the joiner secret and PSKs give the welcome secret, and that opens
// the GroupInfo. An error after the match ends the search, and other entries are not tried. The
// GroupInfo's signature is not checked here, since that needs the tree; `join` does it.
std::expected<OpenedWelcome, MlsError> open_welcome(const Welcome &welcome, std::span<const HeldKeyPackage *const> held,
                                                    const GroupConfig &config) {
  CipherSuite suite = CipherSuite::standard();
  if (welcome.cipher_suite != suite.id()) return std::unexpected(MlsError::UnsupportedCipherSuite);
  for (const EncryptedGroupSecrets &entry : welcome.secrets) {
    for (std::size_t i = 0; i < held.size(); ++i) {
      if (held[i]->ref != entry.new_member) continue;
      if (held[i]->key_package.cipher_suite != welcome.cipher_suite) return std::unexpected(MlsError::NoKeyPackage);
      // The encrypted GroupInfo serves as context for this decryption, so group secrets lifted
      // from another Welcome do not open.
      auto plain =
          suite.decrypt_with_label(held[i]->init_private.bytes(), "Welcome", welcome.encrypted_group_info,
                                   entry.encrypted_group_secrets.kem_output, entry.encrypted_group_secrets.ciphertext);
      if (!plain) return std::unexpected(plain.error());
      auto secrets = decode<GroupSecrets>(plain->span());
      if (!secrets) return std::unexpected(secrets.error());
      std::vector<Bytes> keys;
      std::vector<PskWithId> psks;
      for (const PreSharedKeyId &id : secrets->psks) {
        if (id.psktype != PskType::external) {
          // No resumption PSK of a group not yet joined is held; reinit and branch are refused.
          return std::unexpected(id.usage == ResumptionPskUsage::application ? MlsError::BadPsk
                                                                             : MlsError::UnsupportedContent);
        }
        // Having no PSK callback is treated like an unknown PSK: the Welcome is refused instead of
        // deriving secrets that cannot match.
        auto psk = config.external_psk ? config.external_psk(id.psk_id) : std::nullopt;
        if (!psk) return std::unexpected(MlsError::BadPsk);
        keys.push_back(std::move(*psk));
      }
      // Key k belongs to id k, and the pairs are made only once all keys are stored, so that the
      // key list no longer grows beneath them.
      for (std::size_t k = 0; k < keys.size(); ++k) psks.push_back(PskWithId{secrets->psks[k], keys[k]});
      auto psk_secret = mls::psk_secret(suite, psks);
      if (!psk_secret) return std::unexpected(psk_secret.error());
      auto welcome_secret = mls::welcome_secret(suite, secrets->joiner_secret.span(), psk_secret->span());
      if (!welcome_secret) return std::unexpected(welcome_secret.error());
      auto key_nonce = welcome_key_nonce(suite, welcome_secret->span());
      if (!key_nonce) return std::unexpected(key_nonce.error());
      auto info_bytes = suite.open(key_nonce->key.span(), key_nonce->nonce.span(), {}, welcome.encrypted_group_info);
      if (!info_bytes) return std::unexpected(info_bytes.error());
      auto info = decode<GroupInfo>(info_bytes->span());
      if (!info) return std::unexpected(info.error());
      // The index i tells `join` which held key package matched, and so which private encryption
      // key goes with the new leaf.
      return OpenedWelcome{std::move(*secrets), std::move(*info), std::move(*psk_secret), i};
    }
  }
  return std::unexpected(MlsError::NoKeyPackage);
}

// Each check leans on the one before it. The signer's key comes from a tree not yet verified, the
// signature covers the context, and the tree hash in that context then ties the tree back to what
// was signed. The members' leaves, the own leaf and finally the confirmation tag follow, and a
// Group exists only if all of them pass.
std::expected<Group, MlsError> Group::join(GroupConfig config, const Welcome &welcome,
                                           std::span<const HeldKeyPackage *const> held, SigningKey signer,
                                           const RatchetTree *given_tree) {
  CipherSuite suite = CipherSuite::standard();
  auto opened = open_welcome(welcome, held, config);
  if (!opened) return std::unexpected(opened.error());
  const GroupInfo &info = opened->group_info;
  const GroupContext &context = info.group_context;
  const HeldKeyPackage &own = *held[opened->key_package];
  if (context.version != mls10 || context.cipher_suite != own.key_package.cipher_suite) {
    return std::unexpected(MlsError::InvalidKeyPackage);
  }
  auto tree = tree_of(suite, info, given_tree);
  if (!tree) return std::unexpected(tree.error());
  const LeafNode *signer_leaf = tree->leaf(info.signer);
  if (!signer_leaf) return std::unexpected(MlsError::UnknownSender);
  if (!suite.verify_with_label(signer_leaf->signature_key, "GroupInfoTBS", group_info_tbs(info), info.signature)) {
    return std::unexpected(MlsError::BadSignature);
  }
  if (tree->root_hash() != context.tree_hash) return std::unexpected(MlsError::InvalidTree);
  if (auto ok = tree->verify(context.group_id); !ok) return std::unexpected(ok.error());
  if (auto ok = check_capabilities(*tree, context.extensions); !ok) return std::unexpected(ok.error());
  if (config.credential_valid) {
    for (std::uint32_t m : tree->members()) {
      if (!config.credential_valid(tree->leaf(m)->credential, tree->leaf(m)->signature_key)) {
        return std::unexpected(MlsError::InvalidLeafNode);
      }
    }
  }
  // The own position is not stated in the Welcome. It is found by searching the tree for the exact
  // leaf node published in the key package.
  auto my_leaf = tree->find_leaf(own.key_package.leaf_node);
  if (!my_leaf) return std::unexpected(MlsError::InvalidTree);
  // The signer is passed in apart from the key package. If it did not match the leaf, the other
  // members could not verify anything this member signs.
  if (!std::ranges::equal(tree->leaf(*my_leaf)->signature_key, signer.public_key())) {
    return std::unexpected(MlsError::InvalidKeyPackage);
  }
  TreeKeys keys(*my_leaf, copy_pair(own.encryption_private));
  // A path secret lets the new member derive the keys from its lowest common ancestor with the
  // committer upwards. For leaves 2 and 0, which are nodes 4 and 0, that ancestor is node 3.
  if (opened->secrets.path_secret) {
    std::uint32_t ancestor =
        tree_math::common_ancestor(tree_math::node_of_leaf(*my_leaf), tree_math::node_of_leaf(info.signer));
    auto ok = keys.set_path_secrets(*tree, info.signer, ancestor, opened->secrets.path_secret->span());
    if (!ok) return std::unexpected(ok.error());
  }
  auto secrets = KeyScheduleEpoch::from_joiner_secret(suite, opened->secrets.joiner_secret.span(),
                                                      opened->psk_secret.span(), encode(context));
  if (!secrets) return std::unexpected(secrets.error());
  // The tag matches only if the joiner secret, the PSKs and the context gave the same keys as the
  // committer's, so this confirms the whole derivation at once.
  if (!verify_confirmation_tag(suite, secrets->confirmation_key(), context.confirmed_transcript_hash,
                               info.confirmation_tag)) {
    return std::unexpected(MlsError::BadMac);
  }
  auto epoch = make_epoch(suite, context, std::move(*tree), std::move(*secrets), info.confirmation_tag, config.window);
  if (!epoch) return std::unexpected(epoch.error());
  return Group(std::move(config), std::move(signer), std::move(*epoch), std::move(keys));
}

// Reads the current epoch only, so two members get the same secret only while they are in the same
// epoch. A staged commit does not affect it until it is merged.
std::expected<crypto::SecretBuffer, MlsError> Group::export_secret(std::string_view label, ByteView context,
                                                                   std::size_t length) const {
  return _epoch.secrets.export_secret(label, context, length);
}

// --- sending

std::expected<MlsMessage, MlsError> Group::frame(FramedContent content, ByteView confirmation_tag) {
  EpochView view = view_of(_suite, _epoch.context, _epoch.secrets);
  MlsMessage out;
  // Application data takes the private route even when handshakes are public, because
  // `protect_public` refuses it. Padding applies to the private route alone, which also spends a
  // key of the epoch's secret tree.
  if (_config.public_handshakes && content.content_type() != ContentType::application) {
    auto m = protect_public(view, std::move(content), confirmation_tag, _signer);
    if (!m) return std::unexpected(m.error());
    out.message = std::move(*m);
  } else {
    auto m = protect_private(view, _epoch.secret_tree, std::move(content), confirmation_tag, _signer, _config.padding);
    if (!m) return std::unexpected(m.error());
    out.message = std::move(*m);
  }
  return out;
}

// Sends a proposal and files it as pending under its reference, as `process` does for those
// received. The reference is a hash over the signed content, which `frame` does not hand back, so
// the signed content is put together here a second time.
std::expected<MlsMessage, MlsError> Group::frame_proposal(Proposal proposal) {
  if (!_active) return std::unexpected(MlsError::UnknownSender);
  FramedContent content{
      _epoch.context.group_id, _epoch.context.epoch, Sender{SenderType::member, own_leaf()}, {}, proposal};
  // The wire format is part of what is signed and hashed, so this choice must agree with the one
  // made in `frame`.
  WireFormat wire = _config.public_handshakes ? WireFormat::public_message : WireFormat::private_message;
  // Ed25519 is deterministic: this is the signature the framing puts in the message.
  AuthenticatedContent authenticated{wire, content, {}};
  authenticated.auth.signature =
      _suite.sign_with_label(_signer, "FramedContentTBS", framed_content_tbs(wire, content, encode(_epoch.context)));
  auto message = frame(std::move(content), {});
  if (!message) return message;
  Bytes ref = _suite.proposal_ref(encode(authenticated));
  // Filed only after framing succeeded, so a proposal that could not be sent never ends up in a
  // commit.
  _pending.emplace_back(std::move(ref), Pending{std::move(proposal), Sender{SenderType::member, own_leaf()}});
  return message;
}

// Runs when an Add is proposed, when one is received and again when a commit applies it, since by
// then the clock has moved on and the commit may bring new requirements.
std::expected<void, MlsError> Group::validate_add(const KeyPackage &key_package,
                                                  const RequiredCapabilitiesExtension *required) const {
  LeafRules rules;
  if (_config.clock) rules.now = _config.clock();
  rules.required = required;
  rules.credential_valid = _config.credential_valid;
  return validate_key_package(_suite, key_package, rules);
}

// The signature of an update leaf covers the group id and leaf index, so both go into the rules; a
// leaf signed for another group or position fails.
std::expected<void, MlsError> Group::validate_update(const Update &update, std::uint32_t leaf,
                                                     const RequiredCapabilitiesExtension *required) const {
  LeafRules rules;
  rules.source = LeafNodeSource::update;
  rules.group_id = _epoch.context.group_id;
  rules.leaf_index = leaf;
  rules.required = required;
  rules.credential_valid = _config.credential_valid;
  if (auto ok = validate_leaf_node(_suite, update.leaf_node, rules); !ok) return ok;
  // An Update has to bring a new encryption key, and it needs an existing leaf to replace, so a
  // blank leaf is refused as well.
  const LeafNode *current = _epoch.tree.leaf(leaf);
  if (!current || update.leaf_node.encryption_key == current->encryption_key) {
    return std::unexpected(MlsError::InvalidLeafNode);
  }
  return {};
}

std::expected<MlsMessage, MlsError> Group::propose_add(const KeyPackage &key_package) {
  auto required = required_capabilities(_epoch.context.extensions);
  if (auto ok = validate_add(key_package, required ? &*required : nullptr); !ok) return std::unexpected(ok.error());
  return frame_proposal(Proposal{Add{key_package}});
}

// Copies the own leaf, keeping its credential and signature key, and gives it a fresh encryption
// key. Until another member commits the Update, the new private key waits in `_update_keys` and
// the current key stays in use.
std::expected<MlsMessage, MlsError> Group::propose_update() {
  auto pair = hpke::generate_key_pair();
  if (!pair) return std::unexpected(pair.error());
  LeafNode leaf = *_epoch.tree.leaf(own_leaf());
  leaf.encryption_key.assign(pair->public_key.begin(), pair->public_key.end());
  leaf.leaf_node_source = LeafNodeSource::update;
  // A lifetime belongs to key package leaves and a parent hash to commit leaves, so neither may
  // linger in an update leaf.
  leaf.lifetime = {};
  leaf.parent_hash.clear();
  leaf.signature =
      _suite.sign_with_label(_signer, "LeafNodeTBS", leaf_node_tbs(leaf, _epoch.context.group_id, own_leaf()));
  Bytes key = leaf.encryption_key;
  auto message = frame_proposal(Proposal{Update{std::move(leaf)}});
  // Filed under the public key, so several Updates can be outstanding and `process_commit` can
  // tell which of them was committed.
  if (message) _update_keys.insert_or_assign(std::move(key), std::move(*pair));
  return message;
}

// A blank or absent leaf is refused before anything is sent. A member may propose its own removal,
// but `select_pending` keeps that out of its own commits, so another member has to commit it.
std::expected<MlsMessage, MlsError> Group::propose_remove(std::uint32_t leaf_index) {
  if (!_epoch.tree.leaf(leaf_index)) return std::unexpected(MlsError::InvalidProposals);
  return frame_proposal(Proposal{Remove{leaf_index}});
}

std::expected<MlsMessage, MlsError> Group::propose_psk(PreSharedKeyId psk) {
  return frame_proposal(Proposal{PreSharedKey{std::move(psk)}});
}

std::expected<MlsMessage, MlsError> Group::propose_group_context_extensions(Extensions extensions) {
  return frame_proposal(Proposal{GroupContextExtensions{std::move(extensions)}});
}

std::expected<MlsMessage, MlsError> Group::protect(ByteView application_data, ByteView authenticated_data) {
  // A staged commit is not applied yet: the current epoch's keys are still the ones to use.
  if (!_active) return std::unexpected(MlsError::UnknownSender);
  FramedContent content{_epoch.context.group_id, _epoch.context.epoch, Sender{SenderType::member, own_leaf()},
                        Bytes(authenticated_data.begin(), authenticated_data.end()),
                        ApplicationData{Bytes(application_data.begin(), application_data.end())}};
  return frame(std::move(content), {});
}

// --- proposals

std::expected<Group::Applied, MlsError> Group::apply_proposals(const std::vector<Pending> &proposals,
                                                               std::uint32_t committer, bool has_path) const {
  // Everything happens on copies of the context and tree, so a refusal at any point leaves the
  // current epoch untouched. The first loop only sorts and checks the proposals; they are applied
  // further down in a fixed order, whatever their order in the list.
  Applied out{_epoch.context, _epoch.tree, {}, {}, {}, false};
  const GroupContextExtensions *gce = nullptr;
  // These pointers lead into the caller's list, which stays unchanged for the whole call.
  std::vector<const Update *> updates;
  std::vector<std::uint32_t> update_senders, removed;
  std::vector<const KeyPackage *> adds;
  for (const Pending &p : proposals) {
    if (p.sender.sender_type != SenderType::member) return std::unexpected(MlsError::UnsupportedContent);
    switch (p.proposal.proposal_type()) {
      case ProposalType::reinit:
      case ProposalType::external_init:
        return std::unexpected(MlsError::UnsupportedContent);
      case ProposalType::group_context_extensions:
        if (gce) return std::unexpected(MlsError::InvalidProposals);
        gce = &std::get<GroupContextExtensions>(p.proposal.body);
        break;
      case ProposalType::update: {
        std::uint32_t leaf = p.sender.index;
        // The committer renews its leaf through the path, so its own Update is refused, and so is
        // a second Update of the same leaf.
        if (leaf == committer || std::ranges::find(update_senders, leaf) != update_senders.end()) {
          return std::unexpected(MlsError::InvalidProposals);
        }
        updates.push_back(&std::get<Update>(p.proposal.body));
        update_senders.push_back(leaf);
        break;
      }
      case ProposalType::remove: {
        std::uint32_t leaf = std::get<Remove>(p.proposal.body).removed;
        // Leaves are looked up in the old tree. A blank leaf, one named twice and the committer's
        // own are all refused.
        if (leaf == committer || !_epoch.tree.leaf(leaf) || std::ranges::find(removed, leaf) != removed.end()) {
          return std::unexpected(MlsError::InvalidProposals);
        }
        removed.push_back(leaf);
        break;
      }
      case ProposalType::add:
        adds.push_back(&std::get<Add>(p.proposal.body).key_package);
        break;
      case ProposalType::psk: {
        const PreSharedKeyId &id = std::get<PreSharedKey>(p.proposal.body).psk;
        if (id.psktype == PskType::resumption && id.usage != ResumptionPskUsage::application) {
          return std::unexpected(MlsError::UnsupportedContent);
        }
        if (std::ranges::find(out.psks, id) != out.psks.end()) return std::unexpected(MlsError::InvalidProposals);
        out.psks.push_back(id);
        break;
      }
    }
  }
  // Checked after the loop, because the Remove of a leaf may stand before or after its Update in
  // the list.
  for (std::uint32_t leaf : update_senders) {
    if (std::ranges::find(removed, leaf) != removed.end()) return std::unexpected(MlsError::InvalidProposals);
  }
  // Commits holding nothing but Adds and PSKs may go without a path. A single Add gives false
  // here; an Add with a Remove gives true, and so does an empty list.
  bool path_required = proposals.empty() || gce || !updates.empty() || !removed.empty();
  if (path_required && !has_path) return std::unexpected(MlsError::InvalidProposals);

  if (gce) {
    // Every member must support each non-default extension of the new context.
    for (const Extension &e : gce->extensions) {
      if (is_default_extension(e.extension_type)) continue;
      for (std::uint32_t m : _epoch.tree.members()) {
        const auto &listed = _epoch.tree.leaf(m)->capabilities.extensions;
        if (std::ranges::find(listed, e.extension_type) == listed.end()) {
          return std::unexpected(MlsError::InvalidProposals);
        }
      }
    }
    out.context.extensions = gce->extensions;
  }
  // Taken from the new extensions where there are any, so Updates and Adds in this commit already
  // have to meet the requirements it introduces.
  auto required = required_capabilities(out.context.extensions);

  for (std::size_t i = 0; i < updates.size(); ++i) {
    std::uint32_t leaf = update_senders[i];
    if (auto ok = validate_update(*updates[i], leaf, required ? &*required : nullptr); !ok) {
      return std::unexpected(ok.error());
    }
    out.tree.update_leaf(leaf, updates[i]->leaf_node);
  }
  // Removes run after Updates and before Adds, so a leaf freed here can be filled again by the
  // same commit. The order must be the same for all members, or their trees and tree hashes would
  // differ.
  for (std::uint32_t leaf : removed) {
    // Noted and not refused, because for a receiver its own removal is a valid outcome that
    // `process_commit` reports.
    if (leaf == own_leaf()) out.own_removed = true;
    out.tree.remove_leaf(leaf);
  }
  // Collected after the Removes, so a client that this commit removes may also be added back by
  // it.
  std::set<Bytes> present;
  for (std::uint32_t m : out.tree.members()) present.insert(out.tree.leaf(m)->signature_key);
  for (const KeyPackage *kp : adds) {
    if (auto ok = validate_add(*kp, required ? &*required : nullptr); !ok) return std::unexpected(ok.error());
    // A client already present (or added twice) is known by its signature key.
    if (!present.insert(kp->leaf_node.signature_key).second) return std::unexpected(MlsError::InvalidProposals);
    out.added.push_back(out.tree.add_leaf(kp->leaf_node));
    out.added_packages.push_back(*kp);
  }
  // The set above compares signature keys of added clients only. This pass covers the finished
  // tree, including encryption keys and those brought by Updates.
  if (auto ok = check_unique_keys(out.tree); !ok) return std::unexpected(ok.error());
  // New requirements hold for every member, the committer and those not added now included.
  if (gce) {
    if (auto ok = check_capabilities(out.tree, out.context.extensions); !ok)
      return std::unexpected(MlsError::InvalidProposals);
  }
  return out;
}

// The keys are combined in the order of `ids`, which is the order of the proposals in the commit,
// so sender and receiver must keep to that order to reach the same secret.
std::expected<crypto::SecretBuffer, MlsError> Group::psk_secret_of(const std::vector<PreSharedKeyId> &ids) const {
  std::vector<crypto::SecretBuffer> keys;
  for (const PreSharedKeyId &id : ids) {
    if (id.psk_nonce.size() != _suite.hash_size()) return std::unexpected(MlsError::BadPsk);
    if (id.psktype == PskType::external) {
      auto psk = _config.external_psk ? _config.external_psk(id.psk_id) : std::nullopt;
      if (!psk) return std::unexpected(MlsError::BadPsk);
      keys.push_back(copy_secret(*psk));
      continue;
    }
    if (id.psk_group_id != _epoch.context.group_id) return std::unexpected(MlsError::BadPsk);
    // The current epoch's PSK is read from the live secrets, because `install` puts it into
    // `_resumption_psks` only when the epoch ends.
    if (id.psk_epoch == _epoch.context.epoch) {
      keys.push_back(copy_secret(_epoch.secrets.resumption_psk()));
    } else if (auto it = _resumption_psks.find(id.psk_epoch); it != _resumption_psks.end()) {
      keys.push_back(copy_secret(it->second.span()));
    } else {
      return std::unexpected(MlsError::BadPsk);
    }
  }
  std::vector<PskWithId> psks;
  // Views of the keys are taken after the last key has been stored, because a growing vector may
  // move its elements.
  for (std::size_t i = 0; i < ids.size(); ++i) psks.push_back(PskWithId{ids[i], keys[i].span()});
  return psk_secret(_suite, psks);
}

// --- commits

std::vector<std::size_t> Group::select_pending() const {
  const std::uint32_t self = own_leaf();
  // Pending proposals that may be committed: a Remove wins over Updates of its leaf, the last
  // Update of a leaf over earlier ones; this member's own Update and Remove stay out.
  std::vector<std::size_t> chosen;
  std::set<std::uint32_t> removed, updated;
  const GroupContextExtensions *gce_seen = nullptr;
  std::vector<PreSharedKeyId> psks_seen;
  // This pass only notes which leaves are to be removed, so that an Update is dropped even if it
  // arrived before the Remove.
  for (std::size_t i = 0; i < _pending.size(); ++i) {
    const Pending &p = _pending[i].second;
    if (const Remove *r = std::get_if<Remove>(&p.proposal.body)) {
      if (r->removed == self || !removed.insert(r->removed).second) continue;
    }
  }
  // Going backwards, the first Update met for a leaf is its latest. With pending 0 an Update of
  // leaf 2, 1 an Add and 2 another Update of leaf 2, entry 2 is chosen and entry 0 is skipped.
  for (std::size_t i = _pending.size(); i-- > 0;) {
    const Pending &p = _pending[i].second;
    if (std::holds_alternative<Update>(p.proposal.body)) {
      if (p.sender.index == self || removed.contains(p.sender.index) || !updated.insert(p.sender.index).second) {
        continue;
      }
      chosen.push_back(i);
    }
  }
  // Needs a set of its own, because `removed` was filled by the first pass and would make each
  // Remove look like a repeat.
  std::set<std::uint32_t> removes_taken;
  for (std::size_t i = 0; i < _pending.size(); ++i) {
    const Pending &p = _pending[i].second;
    if (const Remove *r = std::get_if<Remove>(&p.proposal.body)) {
      if (r->removed == self || !removes_taken.insert(r->removed).second) continue;
    } else if (std::holds_alternative<Update>(p.proposal.body)) {
      continue;  // chosen above
    } else if (const auto *g = std::get_if<GroupContextExtensions>(&p.proposal.body)) {
      // Only one extensions proposal may stand in a commit, so the earliest wins and later ones
      // stay out.
      if (gce_seen) continue;
      gce_seen = g;
    } else if (const auto *psk = std::get_if<PreSharedKey>(&p.proposal.body)) {
      if (std::ranges::find(psks_seen, psk->psk) != psks_seen.end()) continue;
      psks_seen.push_back(psk->psk);
    }
    chosen.push_back(i);
  }
  // Updates were chosen first and in reverse, so the sort brings back arrival order: in the
  // example above 2, 1 becomes 1, 2.
  std::ranges::sort(chosen);
  return chosen;
}

// A trial run of what `commit` would take from the pending list, PSK lookup included, with the
// result thrown away. It passes true for the path because `commit` always makes one.
std::expected<void, MlsError> Group::pending_committable() const {
  std::vector<Pending> list;
  for (std::size_t i : select_pending()) list.push_back(_pending[i].second);
  auto applied = apply_proposals(list, own_leaf(), true);
  if (!applied) return std::unexpected(applied.error());
  if (auto psk = psk_secret_of(applied->psks); !psk) return std::unexpected(psk.error());
  return {};
}

// Builds the commit, any Welcome and the whole next epoch, then stages that epoch without entering
// it. The current epoch stays in force until `merge_staged_commit`. If another member's commit is
// processed first, `install` drops the staged one.
std::expected<Group::CommitOutput, MlsError> Group::commit(std::vector<Proposal> inline_proposals) {
  if (!_active) return std::unexpected(MlsError::UnknownSender);
  // One staged commit at a time: merge or discard it first.
  if (_staged) return std::unexpected(MlsError::InvalidProposals);
  const std::uint32_t self = own_leaf();
  std::vector<std::size_t> chosen = select_pending();

  std::vector<Pending> list;
  Commit commit;
  // Pending proposals go in by reference and inline ones by value. `list` and `commit.proposals`
  // must stay in step, since receivers rebuild the list from the commit, and the order decides
  // where new leaves go and how PSKs combine.
  for (std::size_t i : chosen) {
    list.push_back(_pending[i].second);
    commit.proposals.push_back(ProposalOrRef{_pending[i].first});
  }
  for (Proposal &p : inline_proposals) {
    list.push_back(Pending{p, Sender{SenderType::member, self}});
    commit.proposals.push_back(ProposalOrRef{std::move(p)});
  }
  auto applied = apply_proposals(list, self, true);
  if (!applied) return std::unexpected(applied.error());

  Tree tree = std::move(applied->tree);
  // Puts fresh keys on the committer's path in `tree`, so the tree hash may be taken only after
  // this call.
  auto prepared = create_path(tree, self, *tree.leaf(self), _signer, _epoch.context.group_id);
  if (!prepared) return std::unexpected(prepared.error());
  // While the path is encrypted, this context has the new epoch number and tree hash but still the
  // old confirmed transcript hash. The new hash covers the commit, and with it the path, so it
  // cannot exist yet. `process_commit` has to decrypt under the same mixture.
  GroupContext next = applied->context;
  next.epoch = _epoch.context.epoch + 1;
  next.tree_hash = tree.root_hash();
  // New members are left out here, because the Welcome gives them their path secret.
  auto path = encrypt_path(tree, *prepared, encode(next), applied->added);
  if (!path) return std::unexpected(path.error());
  commit.path = std::move(*path);

  auto psk_secret = psk_secret_of(applied->psks);
  if (!psk_secret) return std::unexpected(psk_secret.error());
  FramedContent content{
      _epoch.context.group_id, _epoch.context.epoch, Sender{SenderType::member, self}, {}, std::move(commit)};
  WireFormat wire = _config.public_handshakes ? WireFormat::public_message : WireFormat::private_message;
  AuthenticatedContent authenticated{wire, content, {}};
  // The transcript hash needs the signature before the message is framed. `frame` signs the same
  // content again and, Ed25519 being deterministic, arrives at the same bytes.
  authenticated.auth.signature =
      _suite.sign_with_label(_signer, "FramedContentTBS", framed_content_tbs(wire, content, encode(_epoch.context)));
  auto confirmed = confirmed_transcript_hash(_suite, _epoch.interim_transcript_hash, authenticated);
  if (!confirmed) return std::unexpected(confirmed.error());
  next.confirmed_transcript_hash = std::move(*confirmed);
  // Has to wait until the confirmed transcript hash is in `next`, as the encoded context feeds the
  // derivation. Init secret, commit secret and PSKs come together here.
  auto secrets = KeyScheduleEpoch::from_init_secret(_suite, _epoch.secrets.init_secret(),
                                                    prepared->commit_secret.span(), psk_secret->span(), encode(next));
  if (!secrets) return std::unexpected(secrets.error());
  Bytes tag = confirmation_tag(_suite, secrets->confirmation_key(), next.confirmed_transcript_hash);

  CommitOutput out;
  if (!applied->added.empty()) {
    GroupInfo info;
    info.group_context = next;
    if (_config.ratchet_tree_in_welcome)
      info.extensions.push_back(Extension{extension_type::ratchet_tree, tree.encode()});
    info.confirmation_tag = tag;
    info.signer = self;
    // The signature covers the context, the extensions and the confirmation tag, so it comes after
    // they are set.
    info.signature = _suite.sign_with_label(_signer, "GroupInfoTBS", group_info_tbs(info));
    auto welcome_secret = mls::welcome_secret(_suite, secrets->joiner_secret(), psk_secret->span());
    if (!welcome_secret) return std::unexpected(welcome_secret.error());
    auto key_nonce = welcome_key_nonce(_suite, welcome_secret->span());
    if (!key_nonce) return std::unexpected(key_nonce.error());
    Welcome welcome;
    welcome.cipher_suite = _suite.id();
    // The GroupInfo is sealed before the loop, because its ciphertext is the context for
    // encrypting each member's group secrets.
    auto sealed_info = _suite.seal(key_nonce->key.span(), key_nonce->nonce.span(), {}, encode(info));
    if (!sealed_info) return std::unexpected(sealed_info.error());
    welcome.encrypted_group_info = std::move(*sealed_info);
    for (std::size_t i = 0; i < applied->added.size(); ++i) {
      GroupSecrets group_secrets;
      group_secrets.joiner_secret = copy_secret(secrets->joiner_secret());
      // Finds the lowest node above both the committer and the new member. With the committer at
      // leaf 0 and the newcomer at leaf 1, nodes 0 and 2, that is node 1. `nodes` and
      // `path_secrets` run in step, and if the path lacks the node, no path secret is sent.
      std::uint32_t ancestor =
          tree_math::common_ancestor(tree_math::node_of_leaf(self), tree_math::node_of_leaf(applied->added[i]));
      auto at = std::ranges::find(prepared->nodes, ancestor);
      if (at != prepared->nodes.end()) {
        group_secrets.path_secret = copy_secret(prepared->path_secrets[at - prepared->nodes.begin()].span());
      }
      group_secrets.psks = applied->psks;
      const KeyPackage &kp = applied->added_packages[i];
      auto sealed = _suite.encrypt_with_label(kp.init_key, "Welcome", welcome.encrypted_group_info,
                                              encode_secret(group_secrets).span());
      if (!sealed) return std::unexpected(sealed.error());
      // The reference is what `open_welcome` compares with the key packages it holds to find its
      // entry.
      welcome.secrets.push_back(EncryptedGroupSecrets{
          key_package_ref(_suite, kp), HpkeCiphertext{std::move(sealed->enc), std::move(sealed->ciphertext)}});
    }
    out.welcome = MlsMessage{mls10, std::move(welcome)};
  }

  // In private mode framing spends a handshake key, so it comes late, once most of what can fail
  // has succeeded.
  auto message = frame(std::move(content), tag);
  if (!message) return std::unexpected(message.error());
  out.commit = std::move(*message);

  auto epoch = make_epoch(_suite, std::move(next), std::move(tree), std::move(*secrets), tag, _config.window);
  if (!epoch) return std::unexpected(epoch.error());
  // The pending proposals are left as they are. If the staged commit is discarded, the next one
  // can still take them.
  _staged = std::make_unique<Staged>(Staged{std::move(*epoch), std::move(prepared->keys)});
  return out;
}

std::expected<void, MlsError> Group::merge_staged_commit() {
  if (!_staged) return std::unexpected(MlsError::InvalidProposals);
  // Taken out of the member first, because `install` resets `_staged` along the way.
  std::unique_ptr<Staged> staged = std::move(_staged);
  _keys = std::move(staged->keys);
  install(std::move(staged->next));
  return {};
}

// Epoch, tree keys and pending proposals are untouched, so a new commit can follow at once.
// Ratchet keys already spent on framing are not restored.
void Group::discard_staged_commit() { _staged.reset(); }

// Archives what late application messages need from the old epoch before `_epoch` is overwritten.
// The secret tree is moved with its ratchet state, so a message already opened stays refused after
// the change of epoch.
void Group::install(Epoch next) {
  PastEpoch past{_epoch.context,
                 std::move(_epoch.secret_tree),
                 copy_secret(_epoch.secrets.sender_data_secret()),
                 copy_secret(_epoch.secrets.membership_key()),
                 {}};
  // Blank leaves get an empty entry, so that the position in `leaves` remains the leaf index.
  for (std::uint32_t i = 0; i < _epoch.tree.leaf_count(); ++i) {
    const LeafNode *l = _epoch.tree.leaf(i);
    past.leaves.push_back(l ? std::optional<PastLeaf>(PastLeaf{l->signature_key, l->credential}) : std::nullopt);
  }
  _resumption_psks.insert_or_assign(_epoch.context.epoch, copy_secret(_epoch.secrets.resumption_psk()));
  while (_resumption_psks.size() > _config.resumption_psks) _resumption_psks.erase(_resumption_psks.begin());
  // The newest epoch goes to the front, so trimming from the back drops the oldest. With
  // `past_epochs` at 0 the entry just added is dropped again.
  _past.push_front(std::move(past));
  while (_past.size() > _config.past_epochs) _past.pop_back();
  _epoch = std::move(next);
  // Proposals and their references belong to the epoch they were sent in, so nothing pending
  // carries over. An update key that was committed is already in the tree keys by now.
  _pending.clear();
  _update_keys.clear();
  _staged.reset();
}

// --- receiving

namespace {

// A member's signature key and credential in the epoch a message is read in.
struct SenderLeaf {
  // Points into the current tree or a past epoch's leaves, so it must be read before `install`
  // replaces them. It stays null if no member leaf was looked up.
  const Bytes *key = nullptr;
  const Credential *credential = nullptr;
};

// The one lookup of a sender's key: a member's leaf, found by `leaf_at` in the message's epoch
// (none for a blank or missing one), noted in `found`.
template <class LeafAt>
SignatureKeyLookup sender_key_lookup(LeafAt leaf_at, SenderLeaf &found) {
  // The function writes to `found` through a reference, so the caller's variable must outlive it.
  // Noting the leaf here spares `process` a second search in the right epoch.
  return [leaf_at, &found](const Sender &s) -> std::optional<Bytes> {
    if (s.sender_type != SenderType::member) return std::nullopt;
    std::optional<SenderLeaf> leaf = leaf_at(s.index);
    if (!leaf) return std::nullopt;
    found = *leaf;
    return *found.key;
  };
}

}  // namespace

// Opens a message in the epoch it names and then goes by its content: application data is
// returned, a proposal is checked and made pending, and a commit goes on to `process_commit`.
// Unprotecting fills in `sender` through the lookup as a side effect.
std::expected<Received, MlsError> Group::process(const MlsMessage &message) {
  if (message.version != mls10) return std::unexpected(MlsError::UnsupportedVersion);
  std::optional<AuthenticatedContent> content;
  std::uint64_t epoch = 0;
  bool current = true;
  SenderLeaf sender;
  auto in_current = sender_key_lookup(
      [&tree = _epoch.tree](std::uint32_t index) -> std::optional<SenderLeaf> {
        const LeafNode *l = tree.leaf(index);
        if (!l) return std::nullopt;
        return SenderLeaf{&l->signature_key, &l->credential};
      },
      sender);
  if (const auto *pm = std::get_if<PublicMessage>(&message.message)) {
    if (!_config.public_handshakes) return std::unexpected(MlsError::ContentNotAllowed);
    if (pm->content.group_id != _epoch.context.group_id) return std::unexpected(MlsError::WrongGroup);
    if (pm->content.epoch != _epoch.context.epoch) return std::unexpected(MlsError::WrongEpoch);
    // Stated here so that such a message reports unsupported content; the lookup knows no external
    // senders and would turn it into an unknown sender.
    if (pm->content.sender.sender_type != SenderType::member) return std::unexpected(MlsError::UnsupportedContent);
    auto got = unprotect_public(view_of(_suite, _epoch.context, _epoch.secrets), *pm, in_current);
    if (!got) return std::unexpected(got.error());
    content = std::move(*got);
    epoch = pm->content.epoch;
  } else if (const auto *priv = std::get_if<PrivateMessage>(&message.message)) {
    if (priv->group_id != _epoch.context.group_id) return std::unexpected(MlsError::WrongGroup);
    epoch = priv->epoch;
    if (priv->epoch == _epoch.context.epoch) {
      auto got =
          unprotect_private(view_of(_suite, _epoch.context, _epoch.secrets), _epoch.secret_tree, *priv, in_current);
      if (!got) return std::unexpected(got.error());
      content = std::move(*got);
    } else {
      // A late message is read in its own epoch, and only application data is.
      auto past = std::ranges::find_if(_past, [&](const PastEpoch &p) { return p.context.epoch == priv->epoch; });
      // Proposals and commits act on the current epoch only, so from a past one nothing but
      // application data is opened. An epoch already trimmed from `_past` gives the same error.
      if (past == _past.end() || priv->content_type != ContentType::application) {
        return std::unexpected(MlsError::WrongEpoch);
      }
      current = false;
      EpochView view{_suite, past->context, past->membership_key.span(), past->sender_data_secret.span()};
      auto in_past = sender_key_lookup(
          [&leaves = past->leaves](std::uint32_t index) -> std::optional<SenderLeaf> {
            if (index >= leaves.size() || !leaves[index]) return std::nullopt;
            return SenderLeaf{&leaves[index]->signature_key, &leaves[index]->credential};
          },
          sender);
      auto got = unprotect_private(view, past->secret_tree, *priv, in_past);
      if (!got) return std::unexpected(got.error());
      content = std::move(*got);
    }
  } else {
    return std::unexpected(MlsError::ContentNotAllowed);
  }

  Received out;
  out.sender = content->content.sender;
  out.epoch = epoch;
  out.authenticated_data = content->content.authenticated_data;
  // Copied out now, because a commit processed further down replaces the tree these pointers lead
  // into.
  if (sender.key) {
    out.sender_key = *sender.key;
    out.sender_credential = *sender.credential;
  }
  // Returned before the check of `_active`, so a member that has been removed can still read late
  // messages.
  if (const auto *app = std::get_if<ApplicationData>(&content->content.content)) {
    out.kind = Received::Kind::application;
    out.application_data = app->bytes;
    return out;
  }
  if (!current || !_active) return std::unexpected(MlsError::WrongEpoch);
  if (out.sender.sender_type != SenderType::member) return std::unexpected(MlsError::UnsupportedContent);
  if (const auto *proposal = std::get_if<Proposal>(&content->content.content)) {
    ProposalType type = proposal->proposal_type();
    if (type == ProposalType::reinit || type == ProposalType::external_init) {
      return std::unexpected(MlsError::UnsupportedContent);
    }
    // An Add or Update that could never be committed is refused now, rather than left pending
    // to refuse every commit of this member that would take it.
    auto required = required_capabilities(_epoch.context.extensions);
    if (const Add *add = std::get_if<Add>(&proposal->body)) {
      if (auto ok = validate_add(add->key_package, required ? &*required : nullptr); !ok) {
        return std::unexpected(ok.error());
      }
    } else if (const Update *update = std::get_if<Update>(&proposal->body)) {
      if (auto ok = validate_update(*update, out.sender.index, required ? &*required : nullptr); !ok) {
        return std::unexpected(ok.error());
      }
    }
    out.kind = Received::Kind::proposal;
    out.proposal_ref = _suite.proposal_ref(encode(*content));
    // A proposal already pending is reported again but not filed twice.
    bool known = std::ranges::any_of(_pending, [&](const auto &p) { return p.first == out.proposal_ref; });
    if (!known) {
      // Filed before it is tested, because the trial runs over the whole pending list. If the
      // trial fails, the new entry is the last one and is taken off again.
      _pending.emplace_back(out.proposal_ref, Pending{*proposal, out.sender});
      // Nor any other that would make this member's commits fail: a Remove of a blank leaf, a
      // client added twice, a PSK it does not hold.
      if (auto ok = pending_committable(); !ok) {
        _pending.pop_back();
        return std::unexpected(ok.error());
      }
    }
    return out;
  }
  auto committed = process_commit(*content);
  if (!committed) return committed;
  // `process_commit` sets only kind and sender. The rest is added from the values copied before
  // the epoch changed, so epoch, key and credential are those the commit was sent under.
  committed->epoch = epoch;
  committed->authenticated_data = out.authenticated_data;
  committed->sender_key = std::move(out.sender_key);
  committed->sender_credential = std::move(out.sender_credential);
  return committed;
}

// Follows another member's commit on copies of the tree and private keys, repeating the
// committer's steps in the same order. The next epoch replaces the current one only after the
// confirmation tag matches, so an error before that leaves this member where it was.
std::expected<Received, MlsError> Group::process_commit(const AuthenticatedContent &content) {
  const Commit &commit = std::get<Commit>(content.content.content);
  std::uint32_t committer = content.content.sender.index;
  // This member's own commit is merged from its staged state, never processed.
  if (committer == own_leaf()) return std::unexpected(MlsError::ContentNotAllowed);
  std::vector<Pending> list;
  for (const ProposalOrRef &p : commit.proposals) {
    if (const Bytes *ref = std::get_if<Bytes>(&p.value)) {
      // A commit that refers to a proposal this member does not have pending cannot be followed,
      // since its effect on the tree is unknown.
      auto it = std::ranges::find_if(_pending, [&](const auto &entry) { return entry.first == *ref; });
      if (it == _pending.end()) return std::unexpected(MlsError::InvalidProposals);
      list.push_back(it->second);
    } else {
      const Proposal &proposal = std::get<Proposal>(p.value);
      // The committer's own Update goes in its path.
      if (proposal.proposal_type() == ProposalType::update) return std::unexpected(MlsError::InvalidProposals);
      list.push_back(Pending{proposal, content.content.sender});
    }
  }
  // The same routine served the committer, so both sides come to the same tree. Here the path may
  // be missing, and the routine decides whether the proposals allow that.
  auto applied = apply_proposals(list, committer, commit.path.has_value());
  if (!applied) return std::unexpected(applied.error());

  Received out;
  out.kind = Received::Kind::commit;
  out.sender = content.content.sender;
  if (applied->own_removed) {
    // Removed: nothing of the next epoch is derived; late messages of the past ones still read.
    _active = false;
    _pending.clear();
    _staged.reset();
    out.kind = Received::Kind::removed;
    return out;
  }

  Tree &tree = applied->tree;
  TreeKeys keys = _keys.copy();
  // An Update of this member's leaf, committed by another, brings the key it proposed.
  if (const LeafNode *own = tree.leaf(own_leaf())) {
    // The public key now in the tree shows which outstanding Update was committed. The pair is
    // copied, not moved, because the commit can still be refused and the Update would then remain
    // pending.
    if (auto it = _update_keys.find(own->encryption_key); it != _update_keys.end()) {
      keys.set(tree_math::node_of_leaf(own_leaf()),
               hpke::KeyPair{NodeKey::copy_of(it->second.private_key.bytes()), it->second.public_key});
    }
  }
  // Runs after the proposals and again after the path is merged, because either step can blank or
  // replace nodes whose private keys this member holds.
  keys.prune(tree);
  GroupContext next = applied->context;
  next.epoch = _epoch.context.epoch + 1;
  // Keeps its initial value when the commit has no path; otherwise the secret decrypted from the
  // path replaces it.
  crypto::SecretBuffer commit_secret(_suite.hash_size());
  if (commit.path) {
    const UpdatePath &path = *commit.path;
    // The committer's new leaf is bound to this group and to its position, and is measured against
    // the requirements of the new context.
    LeafRules rules;
    rules.source = LeafNodeSource::commit;
    rules.group_id = _epoch.context.group_id;
    rules.leaf_index = committer;
    auto required = required_capabilities(next.extensions);
    if (required) rules.required = &*required;
    rules.credential_valid = _config.credential_valid;
    if (auto ok = validate_leaf_node(_suite, path.leaf_node, rules); !ok) return std::unexpected(ok.error());
    if (path.leaf_node.encryption_key == tree.leaf(committer)->encryption_key) {
      return std::unexpected(MlsError::InvalidLeafNode);
    }
    // None of the path's keys may be in the tree already.
    std::set<Bytes> present;
    // Collected before the path is merged, as merging overwrites the committer's old keys and a
    // reused one could then no longer be noticed. Repeats within the path itself are caught by
    // `check_unique_keys` after the merge.
    for (std::uint32_t n = 0; n < tree.node_count(); ++n) {
      if (tree.blank(n)) continue;
      present.insert(tree_math::is_leaf(n) ? tree.leaf(n / 2)->encryption_key : tree.parent_node(n)->encryption_key);
    }
    if (present.contains(path.leaf_node.encryption_key)) return std::unexpected(MlsError::DuplicateKey);
    for (const UpdatePathNode &node : path.nodes) {
      if (present.contains(node.encryption_key)) return std::unexpected(MlsError::DuplicateKey);
    }
    if (auto ok = merge_path(tree, committer, path, _epoch.context.group_id); !ok) return std::unexpected(ok.error());
    if (auto ok = check_unique_keys(tree); !ok) return std::unexpected(ok.error());
    // The path was encrypted under a context with the new tree hash and the old confirmed
    // transcript hash, so this line must come before `decrypt_path` and the transcript update
    // after it.
    next.tree_hash = tree.root_hash();
    keys.prune(tree);
    auto decrypted = decrypt_path(tree, keys, committer, path, encode(next), applied->added);
    if (!decrypted) return std::unexpected(decrypted.error());
    commit_secret = std::move(decrypted->commit_secret);
  } else {
    next.tree_hash = tree.root_hash();
  }
  auto psk_secret = psk_secret_of(applied->psks);
  if (!psk_secret) return std::unexpected(psk_secret.error());
  auto confirmed = confirmed_transcript_hash(_suite, _epoch.interim_transcript_hash, content);
  if (!confirmed) return std::unexpected(confirmed.error());
  next.confirmed_transcript_hash = std::move(*confirmed);
  auto secrets = KeyScheduleEpoch::from_init_secret(_suite, _epoch.secrets.init_secret(), commit_secret.span(),
                                                    psk_secret->span(), encode(next));
  if (!secrets) return std::unexpected(secrets.error());
  // A match shows that tree, path secret, PSKs and transcript all agree with the committer's. It
  // is the last check on the commit before this member's state changes.
  if (!verify_confirmation_tag(_suite, secrets->confirmation_key(), next.confirmed_transcript_hash,
                               content.auth.confirmation_tag)) {
    return std::unexpected(MlsError::BadMac);
  }
  auto epoch = make_epoch(_suite, std::move(next), std::move(tree), std::move(*secrets), content.auth.confirmation_tag,
                          _config.window);
  if (!epoch) return std::unexpected(epoch.error());
  // Nothing below can refuse the commit any more, so keys and epoch change together.
  _keys = std::move(keys);
  install(std::move(*epoch));
  return out;
}

}  // namespace gornbrim::mls
