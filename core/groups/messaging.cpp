// Encrypting, receiving relayed messages, joining from a Welcome.
#include "core/groups/engine.h"
#include "core/groups/engine_parts.h"

namespace gornbrim::groups {

std::expected<Bytes, GroupError> Engine::encrypt(ByteView group_id, ByteView plaintext) {
  return detail::catching(GroupError::Failed, [&]() -> std::expected<Bytes, GroupError> {
    auto g = detail::load_group(*_storage, group_id, config());
    if (!g) return std::unexpected(g.error());
    if (!g->active() || g->pending_proposals() > 0) return std::unexpected(GroupError::Failed);
    auto message = g->protect(plaintext);
    if (!message) return std::unexpected(fail(message.error()));
    g->save(*_storage);
    return mls::encode(*message);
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
        break;
      case mls::Received::Kind::proposal:
        out.value = Received::Proposal{};
        break;
    }
    g->save(*_storage);
    return out;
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
    // A Welcome delivered again must not take a live group back to its older epoch; a group
    // this device was removed from may be joined afresh.
    if (_storage->get(mls::storage_key::group(id))) {
      auto held_group = detail::load_group(*_storage, id, config());
      if (!held_group) return std::unexpected(GroupError::Failed);
      if (held_group->active()) return std::unexpected(GroupError::Refused);
    }
    g->save(*_storage);
    return id;
  });
}

}  // namespace gornbrim::groups
