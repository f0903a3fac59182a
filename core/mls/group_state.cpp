// A group's stored form (version 1) and its reader; saving, loading and joining through a Storage.
#include "core/mls/group.h"

#include <algorithm>

#include "core/mls/tree_math.h"

namespace gornbrim::mls {

namespace {

// The first byte of each stored state. decode_state compares it before reading another field,
// because the fields after it carry no tags and only make sense in this exact layout.
constexpr std::uint8_t state_version = 1;

// Writes the leaf index, then node index and private key for each node held. Public keys are left
// out, since read_keys derives them again. The nodes must come in strictly ascending order or
// read_keys refuses the result.
void write_keys(Writer &w, const TreeKeys &keys) {
  w.u32(keys.leaf_index());
  w.vector([&](Writer &v) {
    for (std::uint32_t node : keys.nodes()) {
      v.u32(node);
      v.opaque(keys.key(node)->bytes());
    }
  });
}

// Collects the pairs first, because the TreeKeys constructor wants the leaf's own pair and the
// list has it among the others. On bad input the reader is marked failed and an empty TreeKeys
// comes back, so callers must check the reader before using the result.
TreeKeys read_keys(Reader &r) {
  std::uint32_t leaf = r.u32();
  TreeKeys keys;
  std::vector<std::pair<std::uint32_t, hpke::KeyPair>> pairs;
  r.vector([&](Reader &e) {
    std::uint32_t node = e.u32();
    crypto::SecretBuffer key = e.opaque_secret();
    if (!e.ok()) return;
    // Nodes 0, 3, 3 fail at the second 3, so no node can appear twice. The size has to be checked
    // before the fixed-length span below is formed over the key.
    if (key.size() != hpke::Nsk || (!pairs.empty() && node <= pairs.back().first)) {
      e.fail();
      return;
    }
    std::span<const std::uint8_t, hpke::Nsk> view(key.data(), hpke::Nsk);
    pairs.emplace_back(node, hpke::KeyPair{NodeKey::copy_of(view), hpke::public_key_of(view)});
  });
  // MLS puts leaf i at node 2i, so leaf index 2 needs an entry for node 4. A key list without the
  // member's own leaf is refused.
  auto own = std::ranges::find(pairs, tree_math::node_of_leaf(leaf), &std::pair<std::uint32_t, hpke::KeyPair>::first);
  if (!r.ok() || own == pairs.end()) {
    r.fail();
    return keys;
  }
  keys = TreeKeys(leaf, std::move(own->second));
  for (auto &[node, pair] : pairs) {
    // The own pair was moved into the constructor above, so setting it again would replace it with
    // a moved-from value.
    if (node != tree_math::node_of_leaf(leaf)) keys.set(node, std::move(pair));
  }
  return keys;
}

}  // namespace

// Used for both the current and the staged epoch. The order of the fields has to match read_epoch.
void Group::write_epoch(Writer &w, const Epoch &e) {
  write(w, e.context);
  write(w, e.tree.to_wire());
  e.secrets.write(w);
  e.secret_tree.write(w);
  w.opaque(e.interim_transcript_hash);
}

// Each nullopt goes with a failed reader, so a caller that tests only the reader still notices.
std::optional<Group::Epoch> Group::read_epoch(Reader &r, const CipherSuite &suite) {
  GroupContext context;
  read(r, context);
  RatchetTree nodes;
  read(r, nodes);
  if (!r.ok()) return std::nullopt;
  auto tree = Tree::from_wire(suite, std::move(nodes));
  auto secrets = KeyScheduleEpoch::read(r, suite);
  // The epoch's secret tree has as many leaves as its ratchet tree.
  auto secret_tree = SecretTree::read(r, suite, tree ? tree->leaf_count() : 0);
  Bytes interim = r.opaque_bytes();
  // Each part may parse and still not belong with the others. The tree's root hash is therefore
  // compared with the one in the context, and the suite and leaf counts must agree too.
  if (!r.ok() || !tree || !secrets || !secret_tree || context.cipher_suite != suite.id() ||
      tree->root_hash() != context.tree_hash || tree->leaf_count() != secret_tree->leaf_count()) {
    r.fail();
    return std::nullopt;
  }
  return Epoch{std::move(context), std::move(*tree), std::move(*secrets), std::move(*secret_tree), std::move(interim)};
}

// Writes the fields in the order decode_state reads them. The callbacks in the config cannot be
// stored and are given again on loading. Of the signer only the public key is written, and save
// stores the key pair under its own entry.
crypto::SecretBuffer Group::encode_state() const {
  Writer w;
  w.u8(state_version);
  w.u32(_config.window.out_of_order_tolerance);
  w.u32(_config.window.maximum_forward_distance);
  w.u32(_config.past_epochs);
  w.u32(_config.resumption_psks);
  w.u32(static_cast<std::uint32_t>(_config.padding));
  w.u8(_config.public_handshakes ? 1 : 0);
  w.u8(_config.ratchet_tree_in_welcome ? 1 : 0);
  w.u8(_active ? 1 : 0);
  w.opaque(_signer.public_key());
  write_keys(w, _keys);
  write_epoch(w, _epoch);
  w.vector([&](Writer &v) {
    for (const PastEpoch &p : _past) {
      write(v, p.context);
      p.secret_tree.write(v);
      v.opaque(p.sender_data_secret.span());
      v.opaque(p.membership_key.span());
      v.vector([&](Writer &k) {
        // Blank leaves are written as well, so each leaf keeps its position in the list.
        for (const std::optional<PastLeaf> &leaf : p.leaves) {
          k.presence(leaf.has_value());
          if (!leaf) continue;
          k.opaque(leaf->signature_key);
          write(k, leaf->credential);
        }
      });
    }
  });
  w.vector([&](Writer &v) {
    for (const auto &[epoch, psk] : _resumption_psks) {
      v.u64(epoch);
      v.opaque(psk.span());
    }
  });
  w.vector([&](Writer &v) {
    for (const auto &[ref, pending] : _pending) {
      v.opaque(ref);
      write(v, pending.proposal);
      write(v, pending.sender);
    }
  });
  w.vector([&](Writer &v) {
    for (const auto &[key, pair] : _update_keys) {
      v.opaque(key);
      v.opaque(pair.private_key.bytes());
    }
  });
  w.presence(_staged != nullptr);
  if (_staged) {
    write_epoch(w, _staged->next);
    write_keys(w, _staged->keys);
  }
  return w.finish_secret();
}

// Takes the callbacks from hooks and overwrites its plain settings with the stored ones. The
// signer is looked up in storage by public key, and a missing one gives UnknownSender, not
// Malformed.
std::expected<Group, MlsError> Group::decode_state(ByteView bytes, const Storage &storage, GroupConfig hooks) {
  CipherSuite suite = CipherSuite::standard();
  Reader r(bytes);
  if (r.u8() != state_version) return std::unexpected(MlsError::UnsupportedVersion);
  GroupConfig config = std::move(hooks);
  config.window.out_of_order_tolerance = r.u32();
  config.window.maximum_forward_distance = r.u32();
  config.past_epochs = r.u32();
  config.resumption_psks = r.u32();
  config.padding = r.u32();
  // Only 0 and 1 are accepted. Taking 2 as true would let two different byte strings stand for one
  // state.
  auto flag = [&r] {
    std::uint8_t b = r.u8();
    if (b > 1) r.fail();
    return b == 1;
  };
  config.public_handshakes = flag();
  config.ratchet_tree_in_welcome = flag();
  bool active = flag();
  Bytes public_key = r.opaque_bytes();
  TreeKeys keys = read_keys(r);
  auto epoch = read_epoch(r, suite);
  // Must come before the signer lookup and the construction of g, which use the public key and
  // dereference the epoch.
  if (!r.ok() || !epoch) return std::unexpected(MlsError::Malformed);
  auto signer = load_signature_key(storage, public_key);
  if (!signer) return std::unexpected(signer.error());
  if (!*signer) return std::unexpected(MlsError::UnknownSender);
  // The lists below are read straight into g. If one fails, g is dropped when the reader is
  // finished.
  Group g(std::move(config), std::move(**signer), std::move(*epoch), std::move(keys));
  g._active = active;
  r.vector([&](Reader &v) {
    GroupContext context;
    read(v, context);
    // A past epoch's leaves follow its secret tree, each at least one byte.
    auto tree = SecretTree::read(v, suite, static_cast<std::uint32_t>(std::min<std::size_t>(v.remaining(), 1u << 30)));
    crypto::SecretBuffer sds = v.opaque_secret(), mk = v.opaque_secret();
    std::vector<std::optional<PastLeaf>> leaves;
    v.vector([&](Reader &k) {
      // A blank leaf is its presence byte alone, so reading moves on.
      if (!k.presence()) {
        leaves.emplace_back();
        return;
      }
      PastLeaf leaf{k.opaque_bytes(), {}};
      read(k, leaf.credential);
      leaves.emplace_back(std::move(leaf));
    });
    // Both secrets must have the length of the suite's hash, and a failed entry is never added to
    // the kept epochs.
    if (!tree || !v.ok() || sds.size() != suite.hash_size() || mk.size() != suite.hash_size()) {
      v.fail();
      return;
    }
    g._past.push_back(
        PastEpoch{std::move(context), std::move(*tree), std::move(sds), std::move(mk), std::move(leaves)});
  });
  r.vector([&](Reader &v) {
    std::uint64_t epoch_number = v.u64();
    crypto::SecretBuffer psk = v.opaque_secret();
    // Ascending epochs, as the map writes them: one encoding per state.
    bool ascending = g._resumption_psks.empty() || epoch_number > g._resumption_psks.rbegin()->first;
    if (!v.ok() || psk.size() != suite.hash_size() || !ascending) {
      v.fail();
      return;
    }
    g._resumption_psks.emplace(epoch_number, std::move(psk));
  });
  r.vector([&](Reader &v) {
    Bytes ref = v.opaque_bytes();
    Proposal proposal;
    read(v, proposal);
    Sender sender;
    read(v, sender);
    if (v.ok()) g._pending.emplace_back(std::move(ref), Pending{std::move(proposal), sender});
  });
  r.vector([&](Reader &v) {
    Bytes key = v.opaque_bytes();
    crypto::SecretBuffer priv = v.opaque_secret();
    // Keys must ascend in byte order, as the map iterates them. The empty test comes first because
    // rbegin of an empty map cannot be dereferenced.
    bool ascending = g._update_keys.empty() || key > g._update_keys.rbegin()->first;
    if (!v.ok() || priv.size() != hpke::Nsk || !ascending) {
      v.fail();
      return;
    }
    std::span<const std::uint8_t, hpke::Nsk> view(priv.data(), hpke::Nsk);
    g._update_keys.emplace(std::move(key), hpke::KeyPair{NodeKey::copy_of(view), hpke::public_key_of(view)});
  });
  if (r.presence()) {
    auto next = read_epoch(r, suite);
    TreeKeys staged_keys = read_keys(r);
    // Nothing is staged if either part failed, and the failed reader then makes the whole call
    // fail at finish.
    if (r.ok() && next) g._staged = std::make_unique<Staged>(Staged{std::move(*next), std::move(staged_keys)});
  }
  if (!r.finish()) return std::unexpected(r.error());
  // A member that was removed keeps a state with _active false, and its keys need not match the
  // tree.
  if (!g._keys.consistent_with(g._epoch.tree) && g._active) return std::unexpected(MlsError::Malformed);
  return g;
}

// Writes two entries, the signature key pair and the group. Loading needs both from the same
// storage.
void Group::save(Storage &storage) const {
  store_signature_key(storage, _signer);
  storage.put(storage_key::group(_epoch.context.group_id), encode_state().span());
}

std::expected<Group, MlsError> Group::load(const Storage &storage, ByteView group_id, GroupConfig hooks) {
  auto value = storage.get(storage_key::group(group_id));
  if (!value) return std::unexpected(MlsError::WrongGroup);
  auto g = decode_state(value->span(), storage, std::move(hooks));
  // The state names its own group, so an entry filed under another group's key is refused.
  if (g && !std::ranges::equal(g->context().group_id, group_id)) return std::unexpected(MlsError::Malformed);
  return g;
}

// Removes the group's entry only. The signature key pair stays.
void Group::erase(Storage &storage, ByteView group_id) { storage.erase(storage_key::group(group_id)); }

// Opens the Welcome once just to learn which held KeyPackage it was made for, since that decides
// which signer to load. The real join then gets that package alone. The new group is not saved
// here, so the caller has to do it.
std::expected<Group, MlsError> Group::join(GroupConfig config, const Welcome &welcome, Storage &storage,
                                           const RatchetTree *tree) {
  auto held = load_key_packages(storage);
  if (!held) return std::unexpected(held.error());
  std::vector<const HeldKeyPackage *> list;
  // The list points into held, which must therefore stay alive and unchanged until the join is
  // done.
  for (const HeldKeyPackage &h : *held) list.push_back(&h);
  auto opened = open_welcome(welcome, list, config);
  if (!opened) return std::unexpected(opened.error());
  const HeldKeyPackage &used = *list[opened->key_package];
  auto signer = load_signature_key(storage, used.key_package.leaf_node.signature_key);
  if (!signer) return std::unexpected(signer.error());
  if (!*signer) return std::unexpected(MlsError::NoKeyPackage);
  const HeldKeyPackage *only[] = {&used};
  auto g = join(std::move(config), welcome, only, std::move(**signer), tree);
  // Runs only after a successful join, so a refused Welcome does not use up the KeyPackage.
  if (g && !is_last_resort(used.key_package)) erase_key_package(storage, used.ref);
  return g;
}

}  // namespace gornbrim::mls
