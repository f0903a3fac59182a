// The device's MLS group engine: a strict layer over core/mls that fixes the configuration,
// checks what comes from outside (claimed KeyPackages, relayed messages, Welcomes), decides
// which outcomes count and turns every failure into one GroupError. All its state — the
// signature key pair, KeyPackages with their private keys, every group — lives in one byte map
// (EngineStorage), and snapshot() writes that map whole. Beside the library's entries the map
// keeps what this device sent and may get back from the relay (its staged commit's digest, the
// plaintext of each message it encrypted, by digest) and the last epoch of each group it left or
// was removed from, below which no Welcome is taken. The engine does no input or output and logs
// nothing. Not for two threads at once (the caller serialises every call); it may move between
// threads. No exception leaves an operation.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/crypto/secret.h"
#include "core/groups/engine_storage.h"
#include "core/groups/group_error.h"
#include "core/mls/group.h"
#include "core/mls/messages.h"

namespace gornbrim::groups {

using mls::Bytes;
using mls::ByteView;

// One group member: its device id and its signature public key.
struct Member {
  std::string identity;
  Bytes key;
  bool operator==(const Member &) const = default;
};

// A staged commit to relay: `epoch` is the group's epoch before it is merged.
struct CommitOut {
  Bytes commit;
  std::optional<Bytes> welcome;
  std::uint64_t epoch = 0;
};

// What a received message was.
struct Received {
  // Sender and key are those of the sender's leaf in the message's own epoch.
  struct Application {
    std::string sender;
    Bytes key;
    crypto::SecretBuffer plaintext;
  };
  struct Commit {};
  struct Proposal {};
  std::variant<Application, Commit, Proposal> value;
};

// A basic credential with its signature key.
struct CredentialWithKey {
  mls::Credential credential;
  Bytes signature_key;
};
CredentialWithKey credential(ByteView identity, ByteView signature_key);

class Engine {
 public:
  // Seconds since 1970; KeyPackage lifetimes are made and checked on it.
  using Clock = std::function<std::uint64_t()>;
  static std::uint64_t system_clock();

  // A new engine with a fresh Ed25519 key pair. Failed when the random source fails.
  static std::expected<Engine, GroupError> create(std::string device, Clock clock = system_clock);
  // State for anything but a snapshot holding the key pair of its "public".
  static std::expected<Engine, GroupError> restore(ByteView snapshot, Clock clock = system_clock);

  Engine(Engine &&) noexcept;
  Engine &operator=(Engine &&) noexcept;
  ~Engine();

  const std::string &device() const { return _device; }
  // The whole state; State when the storage lock is unusable or the text cannot be written.
  std::expected<crypto::SecretBuffer, GroupError> snapshot() const;
  Bytes identity_key() const;

  // Membership and commits.
  std::expected<mls::Group, GroupError> group(ByteView group_id) const;
  std::expected<bool, GroupError> has_group(ByteView group_id) const;
  std::expected<std::uint64_t, GroupError> epoch(ByteView group_id) const;
  std::expected<void, GroupError> create_group(ByteView group_id);
  std::expected<std::vector<Bytes>, GroupError> key_packages(std::uint32_t n);
  std::expected<CommitOut, GroupError> add_members(ByteView group_id, const std::vector<Bytes> &key_packages,
                                                   const std::vector<Member> &expected);
  std::expected<std::optional<CommitOut>, GroupError> commit_pending(ByteView group_id);
  std::expected<void, GroupError> merge_pending(ByteView group_id);
  std::expected<void, GroupError> clear_pending(ByteView group_id);
  std::expected<Bytes, GroupError> leave(ByteView group_id);
  // Deletes the group and what it sent, keeping the group's epoch so that no Welcome at or
  // below it joins again.
  std::expected<void, GroupError> forget(ByteView group_id);
  std::expected<std::vector<Member>, GroupError> members(ByteView group_id) const;

  // Messages and joining.
  std::expected<Bytes, GroupError> encrypt(ByteView group_id, ByteView plaintext);
  std::expected<Received, GroupError> receive(ByteView group_id, ByteView message);
  // One of this device's own messages as the relay hands it back: the staged commit it matches
  // is merged (Commit); a message encrypt() made that has not come back before gives its
  // plaintext, credited to this device (Application). None, with nothing changed, for anything
  // else and for a group not held.
  std::expected<std::optional<Received>, GroupError> receive_own(ByteView group_id, ByteView message);
  // Forgets what this device sent to the group and never got back: the staged commit and the
  // plaintexts encrypt() keeps. For after a complete pull, when all the relay took has come back.
  std::expected<void, GroupError> drop_unreturned(ByteView group_id);
  // The id of the group joined. Refused for a group held and active, and for a group left or
  // removed from at the Welcome's epoch or a later one.
  std::expected<Bytes, GroupError> join(ByteView welcome);

 private:
  friend struct EngineTesting;
  Engine(std::string device, mls::SigningKey signer, std::unique_ptr<EngineStorage> storage, Clock clock);
  mls::GroupConfig config() const;
  std::expected<CommitOut, GroupError> stage(mls::Group &group, std::vector<mls::Proposal> proposals);

  std::string _device;
  mls::SigningKey _signer;
  CredentialWithKey _credential;
  std::unique_ptr<EngineStorage> _storage;
  Clock _clock;
};

}  // namespace gornbrim::groups
