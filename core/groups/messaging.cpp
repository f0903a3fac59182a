// Encrypting, receiving relayed messages (this device's own among them), joining from a Welcome.
#include <algorithm>

#include "core/crypto/sha256.h"
#include "core/groups/engine.h"
#include "core/groups/engine_parts.h"

namespace gornbrim::groups {
namespace {

std::uint64_t epoch_of(const crypto::SecretBuffer &bytes) {
  std::uint64_t epoch = 0;
  for (std::uint8_t b : bytes.span()) epoch = epoch << 8 | b;
  return epoch;
}

}  // namespace

std::expected<Bytes, GroupError> Engine::encrypt(ByteView group_id, ByteView plaintext) {
  return detail::catching(GroupError::Failed, [&]() -> std::expected<Bytes, GroupError> {
    auto g = detail::load_group(*_storage, group_id, config());
    if (!g) return std::unexpected(g.error());
    if (!g->active() || g->pending_proposals() > 0) return std::unexpected(GroupError::Failed);
    auto message = g->protect(plaintext);
    if (!message) return std::unexpected(fail(message.error()));
    g->save(*_storage);
    Bytes out = mls::encode(*message);
    _storage->put(detail::sent_key(group_id, crypto::sha256(out)), plaintext);
    return out;
  });
}

std::expected<Received, GroupError> Engine::receive(ByteView group_id, ByteView bytes) {
  return detail::catching(GroupError::Failed, [&]() -> std::expected<Received, GroupError> {
    auto message = mls::decode<mls::MlsMessage>(bytes);
    if (!message) return std::unexpected(GroupError::Malformed);
    mls::WireFormat wire = message->wire_format();
    if (wire != mls::WireFormat::public_message && wire != mls::WireFormat::private_message) {
      return std::unexpected(GroupError::Malformed);
    }
    auto g = detail::load_group(*_storage, group_id, config());
    if (!g) return std::unexpected(g.error());
    // Removed from the group: nothing more is taken in, late messages of its kept epochs neither.
    if (!g->active()) return std::unexpected(GroupError::Refused);
    // What processing changes in `g` is stored only once the message is taken, so a refused
    // message leaves the stored group as it was.
    auto got = g->process(*message);
    if (!got) return std::unexpected(GroupError::Refused);
    auto sender = detail::identity_of(got->sender_credential);
    if (!sender) return std::unexpected(GroupError::Malformed);
    if (got->sender.sender_type != mls::SenderType::member || got->sender.index == g->own_leaf() ||
        got->sender_key.empty()) {
      return std::unexpected(GroupError::Refused);
    }
    Received out;
    switch (got->kind) {
      case mls::Received::Kind::application: {
        // The sender is looked up in the group as it stands now: a late message from a member
        // removed since is refused, also when its leaf holds another member by now.
        const mls::LeafNode *leaf = g->tree().leaf(got->sender.index);
        if (!leaf || leaf->credential != got->sender_credential) return std::unexpected(GroupError::Refused);
        Received::Application app{std::move(*sender), leaf->signature_key, crypto::SecretBuffer()};
        app.plaintext.append(got->application_data);
        crypto::wipe(got->application_data.data(), got->application_data.size());
        out.value = std::move(app);
        break;
      }
      case mls::Received::Kind::commit:
      case mls::Received::Kind::removed:
        out.value = Received::Commit{};
        // Another member's commit took the place of this device's staged one.
        _storage->erase(detail::staged_key(group_id));
        break;
      case mls::Received::Kind::proposal:
        out.value = Received::Proposal{};
        break;
    }
    g->save(*_storage);
    return out;
  });
}

std::expected<std::optional<Received>, GroupError> Engine::receive_own(ByteView group_id, ByteView bytes) {
  return detail::catching(GroupError::Failed, [&]() -> std::expected<std::optional<Received>, GroupError> {
    auto g = detail::load_group(*_storage, group_id, config());
    if (!g && g.error() == GroupError::NoSuchGroup) return std::nullopt;
    if (!g) return std::unexpected(g.error());
    const crypto::Sha256Digest digest = crypto::sha256(bytes);
    const Bytes staged = detail::staged_key(group_id);
    if (g->has_staged_commit()) {
      auto kept = _storage->get(staged);
      if (kept && std::ranges::equal(kept->span(), digest)) {
        if (!g->merge_staged_commit()) return std::unexpected(GroupError::Failed);
        g->save(*_storage);
        _storage->erase(staged);
        return Received{Received::Commit{}};
      }
    }
    const Bytes sent = detail::sent_key(group_id, digest);
    if (auto plaintext = _storage->get(sent)) {
      _storage->erase(sent);
      return Received{Received::Application{_device, identity_key(), std::move(*plaintext)}};
    }
    return std::nullopt;
  });
}

std::expected<Bytes, GroupError> Engine::join(ByteView bytes) {
  return detail::catching(GroupError::Failed, [&]() -> std::expected<Bytes, GroupError> {
    auto message = mls::decode<mls::MlsMessage>(bytes);
    if (!message || !std::holds_alternative<mls::Welcome>(message->message)) {
      return std::unexpected(GroupError::Malformed);
    }
    if (message->version != mls::mls10) return std::unexpected(GroupError::Refused);
    auto held = mls::load_key_packages(*_storage);
    if (!held) return std::unexpected(GroupError::Refused);
    std::vector<const mls::HeldKeyPackage *> list;
    for (const mls::HeldKeyPackage &h : *held) list.push_back(&h);
    // Every KeyPackage is last-resort and signed by this engine's key, so none is deleted here
    // and the engine's signer is the one to join with.
    auto g = mls::Group::join(config(), std::get<mls::Welcome>(message->message), list,
                              mls::SigningKey::from_seed(_signer.seed()));
    if (!g) return std::unexpected(GroupError::Refused);
    Bytes id = g->context().group_id;
    const std::uint64_t epoch = g->context().epoch;
    // A Welcome delivered again must not take a live group back to its older epoch; a group
    // this device was removed from, or left, may be joined afresh, but only in a later epoch.
    if (_storage->get(mls::storage_key::group(id))) {
      auto held_group = detail::load_group(*_storage, id, config());
      if (!held_group) return std::unexpected(GroupError::Failed);
      if (held_group->active() || epoch <= held_group->context().epoch) return std::unexpected(GroupError::Refused);
    }
    if (auto departed = _storage->get(detail::departed_key(id)); departed && epoch <= epoch_of(*departed)) {
      return std::unexpected(GroupError::Refused);
    }
    g->save(*_storage);
    return id;
  });
}

}  // namespace gornbrim::groups
