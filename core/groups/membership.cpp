// Groups, KeyPackages, adding members, the staged-commit cycle, leaving, forgetting, members.
#include <algorithm>

#include "core/crypto/sha256.h"
#include "core/groups/engine.h"
#include "core/groups/engine_parts.h"

namespace gornbrim::groups {
namespace {

using detail::catching;

// A KeyPackage lives 84 days, and an hour before it was made for clocks that run behind.
constexpr std::uint64_t key_package_early = 3'600;
// 84 times 86,400 seconds. With the early hour, the whole window is 7,261,200 seconds long.
constexpr std::uint64_t key_package_life = 7'257'600;

// Rebuilds the key from its seed, so a group gets a key of its own and the engine keeps _signer
// for later groups and KeyPackages.
mls::SigningKey copy_of(const mls::SigningKey &key) { return mls::SigningKey::from_seed(key.seed()); }

// Eight bytes, highest first: epoch 258 ends in 1, 2 after six zeros. join reads the departed
// epoch back in the same order, so the two must change together.
Bytes epoch_bytes(std::uint64_t epoch) {
  Bytes out;
  for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(epoch >> shift));
  return out;
}

}  // namespace

// Loads from storage on each call. Changes a caller makes to the returned object are not written
// back here.
std::expected<mls::Group, GroupError> Engine::group(ByteView group_id) const {
  return catching(GroupError::Failed, [&] { return detail::load_group(*_storage, group_id, config()); });
}

// Only NoSuchGroup counts as absent. Other failures stay errors, so a group that cannot be loaded
// is not mistaken for one that is not held. A group this device was removed from still counts as
// held until forget.
std::expected<bool, GroupError> Engine::has_group(ByteView group_id) const {
  auto g = group(group_id);
  if (g) return true;
  if (g.error() == GroupError::NoSuchGroup) return false;
  return std::unexpected(g.error());
}

std::expected<std::uint64_t, GroupError> Engine::epoch(ByteView group_id) const {
  auto g = group(group_id);
  if (!g) return std::unexpected(g.error());
  return g->context().epoch;
}

std::expected<void, GroupError> Engine::create_group(ByteView group_id) {
  return catching(GroupError::Failed, [&]() -> std::expected<void, GroupError> {
    // Never over a group already held.
    if (_storage->get(mls::storage_key::group(group_id))) return std::unexpected(GroupError::Failed);
    auto g =
        mls::Group::create(config(), Bytes(group_id.begin(), group_id.end()), copy_of(_signer), _credential.credential);
    if (!g) return std::unexpected(fail(g.error()));
    g->save(*_storage);
    return {};
  });
}

// The private part of each KeyPackage is stored before its encoding joins the result, as join can
// open a Welcome only with a KeyPackage found in storage.
std::expected<std::vector<Bytes>, GroupError> Engine::key_packages(std::uint32_t n) {
  return catching(GroupError::Failed, [&]() -> std::expected<std::vector<Bytes>, GroupError> {
    std::vector<Bytes> out;
    for (std::uint32_t i = 0; i < n; ++i) {
      mls::KeyPackageOptions options;
      options.credential = _credential.credential;
      std::uint64_t now = _clock ? _clock() : 0;
      // Both ends stop at the limits of the type instead of wrapping. At a clock of 10,000 the
      // window runs from 6,400 to 7,267,600; at 1,000 it starts at 0, where a plain subtraction
      // would give a huge number.
      options.lifetime.not_before = now > key_package_early ? now - key_package_early : 0;
      options.lifetime.not_after =
          now > ~std::uint64_t{0} - key_package_life ? ~std::uint64_t{0} : now + key_package_life;
      // Each one may admit this device to several groups.
      options.last_resort = true;
      // The last-resort extension the KeyPackage carries is listed beside these, as a peer
      // refuses a KeyPackage with an extension its capabilities leave out.
      options.capabilities.versions = {mls::mls10};
      // Only the suite this build implements: a peer must not pick one we cannot run.
      options.capabilities.cipher_suites = {0x0001};
      options.capabilities.credentials = {mls::credential_type::basic};
      auto held = mls::build_key_package(mls::CipherSuite::standard(), _signer, std::move(options));
      if (!held) return std::unexpected(fail(held.error()));
      mls::store_key_package(*_storage, *held);
      out.push_back(mls::encode(held->key_package));
    }
    return out;
  });
}

// The common end of add_members and commit_pending, which have already checked that the group is
// active and has no staged commit. The group does not move on here: merge_pending, or receive_own
// when the commit comes back, does that.
std::expected<CommitOut, GroupError> Engine::stage(mls::Group &g, std::vector<mls::Proposal> proposals) {
  // The epoch the commit is made in, not the one it leads to: a first add to a new group reports
  // 0, and the group is in epoch 1 after the merge.
  std::uint64_t epoch = g.context().epoch;
  auto staged = g.commit(std::move(proposals));
  if (!staged) return std::unexpected(fail(staged.error()));
  CommitOut out;
  out.commit = mls::encode(staged->commit);
  if (staged->welcome) out.welcome = mls::encode(*staged->welcome);
  out.epoch = epoch;
  // Later calls load the group anew, so the staged commit has to be stored with it or there would
  // be nothing to merge.
  g.save(*_storage);
  // So that the commit is known when the relay hands it back.
  _storage->put(detail::staged_key(g.context().group_id), crypto::sha256(out.commit));
  return out;
}

// All or nothing: each KeyPackage is checked before the group is even loaded, and one that fails
// refuses the whole batch with nothing staged.
std::expected<CommitOut, GroupError> Engine::add_members(ByteView group_id, const std::vector<Bytes> &key_packages,
                                                         const std::vector<Member> &expected) {
  return catching(GroupError::Failed, [&]() -> std::expected<CommitOut, GroupError> {
    // The loop reads expected[i] for each KeyPackage, so lists of unequal length must be turned
    // away first.
    if (key_packages.size() != expected.size()) return std::unexpected(GroupError::KeyPackageMismatch);
    const mls::CipherSuite suite = mls::CipherSuite::standard();
    std::vector<mls::Proposal> adds;
    for (std::size_t i = 0; i < key_packages.size(); ++i) {
      auto kp = mls::decode<mls::KeyPackage>(key_packages[i]);
      if (!kp) return std::unexpected(GroupError::Malformed);
      mls::LeafRules rules;
      if (_clock) rules.now = _clock();
      rules.credential_valid = config().credential_valid;
      if (!mls::validate_key_package(suite, *kp, rules)) return std::unexpected(GroupError::KeyPackageMismatch);
      // Positional: the i-th KeyPackage must be the i-th contact's.
      auto identity = detail::identity_of(kp->leaf_node.credential);
      // A basic credential is only a name the KeyPackage gives itself, so the signature key has to
      // match too: "tess" with another key is refused.
      if (!identity || *identity != expected[i].identity || kp->leaf_node.signature_key != expected[i].key) {
        return std::unexpected(GroupError::KeyPackageMismatch);
      }
      adds.push_back(mls::Proposal{mls::Add{std::move(*kp)}});
    }
    auto g = detail::load_group(*_storage, group_id, config());
    if (!g) return std::unexpected(g.error());
    // One staged commit at a time, as storage keeps a single digest per group for receive_own to
    // compare. The earlier one has to be merged or cleared first.
    if (!g->active() || g->has_staged_commit() || adds.empty()) return std::unexpected(GroupError::Failed);
    return stage(*g, std::move(adds));
  });
}

// An empty optional means there was nothing to commit and is no error. That test comes first, so a
// removed group with nothing to commit also gives the empty result and not Failed.
std::expected<std::optional<CommitOut>, GroupError> Engine::commit_pending(ByteView group_id) {
  return catching(GroupError::Failed, [&]() -> std::expected<std::optional<CommitOut>, GroupError> {
    auto g = detail::load_group(*_storage, group_id, config());
    if (!g) return std::unexpected(g.error());
    // This device's own Remove (after leave) is not counted: a commit may not remove its
    // committer, and every peer would refuse one that did.
    if (g->committable_proposals() == 0) return std::optional<CommitOut>{};
    if (!g->active() || g->has_staged_commit()) return std::unexpected(GroupError::Failed);
    // No new proposals are passed: the commit is made from those the group already holds.
    auto out = stage(*g, {});
    if (!out) return std::unexpected(out.error());
    return std::optional<CommitOut>(std::move(*out));
  });
}

// May be called again: with nothing staged, an active group counts as success. That is the case
// when receive_own has already merged the commit because the relay handed it back first.
std::expected<void, GroupError> Engine::merge_pending(ByteView group_id) {
  return catching(GroupError::Failed, [&]() -> std::expected<void, GroupError> {
    auto g = detail::load_group(*_storage, group_id, config());
    if (!g) return std::unexpected(g.error());
    if (g->has_staged_commit()) {
      if (!g->merge_staged_commit()) return std::unexpected(GroupError::Failed);
      g->save(*_storage);
      _storage->erase(detail::staged_key(group_id));
      return {};
    }
    if (!g->active()) return std::unexpected(GroupError::Failed);
    return {};
  });
}

// Gives up the staged commit and leaves the group in its present epoch. The digest goes with it,
// so if the commit does come back, receive_own no longer knows it. Nothing staged is success.
std::expected<void, GroupError> Engine::clear_pending(ByteView group_id) {
  return catching(GroupError::Failed, [&]() -> std::expected<void, GroupError> {
    auto g = detail::load_group(*_storage, group_id, config());
    if (!g) return std::unexpected(g.error());
    if (!g->has_staged_commit()) return {};
    g->discard_staged_commit();
    g->save(*_storage);
    _storage->erase(detail::staged_key(group_id));
    return {};
  });
}

// Goes further than clear_pending: the plaintexts encrypt kept for this device's own messages go
// as well. If any of those messages come back later, receive_own gives no result for them.
std::expected<void, GroupError> Engine::drop_unreturned(ByteView group_id) {
  return catching(GroupError::Failed, [&]() -> std::expected<void, GroupError> {
    auto g = detail::load_group(*_storage, group_id, config());
    if (!g) return std::unexpected(g.error());
    if (g->has_staged_commit()) {
      g->discard_staged_commit();
      g->save(*_storage);
    }
    _storage->erase(detail::staged_key(group_id));
    for (const Bytes &key : _storage->keys(detail::sent_prefix(group_id))) _storage->erase(key);
    return {};
  });
}

// Only proposes the removal; another member has to commit it, and receive then sees that commit as
// Kind::removed. Until then the group stays in storage. The caller has to send the returned bytes.
std::expected<Bytes, GroupError> Engine::leave(ByteView group_id) {
  return catching(GroupError::Failed, [&]() -> std::expected<Bytes, GroupError> {
    auto g = detail::load_group(*_storage, group_id, config());
    if (!g) return std::unexpected(g.error());
    if (!g->active() || g->has_staged_commit()) return std::unexpected(GroupError::Failed);
    auto proposal = g->propose_remove(g->own_leaf());
    if (!proposal) return std::unexpected(fail(proposal.error()));
    g->save(*_storage);
    return mls::encode(*proposal);
  });
}

// Also works on a group that is still active, and gives the caller nothing to send to the others.
// If the group is forgotten in epoch 7, join refuses a Welcome for epoch 7 or below and may take
// one for 8.
std::expected<void, GroupError> Engine::forget(ByteView group_id) {
  return catching(GroupError::Failed, [&]() -> std::expected<void, GroupError> {
    auto g = detail::load_group(*_storage, group_id, config());
    if (!g) return std::unexpected(g.error());
    // A Welcome of this epoch or an earlier one is old, replayed by the relay or a peer: the
    // group would come back in a state its members have left behind.
    _storage->put(detail::departed_key(group_id), epoch_bytes(g->context().epoch));
    mls::Group::erase(*_storage, group_id);
    _storage->erase(detail::staged_key(group_id));
    for (const Bytes &key : _storage->keys(detail::sent_prefix(group_id))) _storage->erase(key);
    return {};
  });
}

std::expected<std::vector<Member>, GroupError> Engine::members(ByteView group_id) const {
  return catching(GroupError::Failed, [&]() -> std::expected<std::vector<Member>, GroupError> {
    auto g = detail::load_group(*_storage, group_id, config());
    if (!g) return std::unexpected(g.error());
    std::vector<Member> out;
    for (std::uint32_t leaf : g->members()) {
      const mls::LeafNode *node = g->tree().leaf(leaf);
      auto identity = detail::identity_of(node->credential);
      // One unreadable credential fails the whole call, so the caller does not get a list that is
      // silently short of a member.
      if (!identity) return std::unexpected(GroupError::Malformed);
      out.push_back(Member{std::move(*identity), node->signature_key});
    }
    return out;
  });
}

}  // namespace gornbrim::groups
