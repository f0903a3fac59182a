// One member's state of an MLS group (RFC 9420 sections 8, 12): its GroupContext, ratchet tree,
// own private keys, epoch secrets and transcript; the past epochs it keeps, each with its secret
// tree, sender-data secret, context and members' signature keys, so a late message is
// authenticated against its own epoch; proposals received, by ProposalRef; and the commit it
// staged itself. It creates a group, proposes, commits (with a path, always, and a Welcome for
// the members it adds), merges or discards its staged commit, joins from a Welcome, and
// processes PublicMessages and PrivateMessages. Every refused message leaves the state as it
// was, except that a PrivateMessage that decrypted and verified has used its ratchet key. ReInit,
// ExternalInit, external commits and external senders are refused as unsupported. A group is a
// plain value for one thread.
#pragma once

#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "core/crypto/secret.h"
#include "core/mls/error.h"
#include "core/mls/key_package.h"
#include "core/mls/key_schedule.h"
#include "core/mls/messages.h"
#include "core/mls/ratchet_tree.h"
#include "core/mls/secret_tree.h"
#include "core/mls/storage.h"
#include "core/mls/suite.h"
#include "core/mls/treekem.h"

namespace gornbrim::mls {

struct GroupConfig {
  RatchetWindow window;                 // out-of-order tolerance and forward distance
  std::uint32_t past_epochs = 2;        // epochs kept to read late messages
  std::uint32_t resumption_psks = 8;    // resumption PSKs of past epochs kept
  std::size_t padding = 0;              // zero bytes added to every PrivateMessage
  bool public_handshakes = false;       // proposals and commits sent, and accepted, as PublicMessages
  bool ratchet_tree_in_welcome = true;  // the Welcome's GroupInfo carries the tree
  std::function<std::optional<Bytes>(ByteView psk_id)> external_psk;
  CredentialValidator credential_valid;
  std::function<std::uint64_t()> clock;  // seconds since 1970; lifetimes are checked only with it
};

// What processing a message gave.
struct Received {
  enum class Kind { application, proposal, commit, removed };
  Kind kind = Kind::application;
  Sender sender;
  std::uint64_t epoch = 0;  // of the message
  Bytes application_data;   // application
  Bytes proposal_ref;       // proposal
  Bytes authenticated_data;
  // The sender's leaf as it stood in the message's epoch: the key that verified the message and
  // the credential beside it.
  Bytes sender_key;
  Credential sender_credential;
};

// A Welcome opened with a held KeyPackage: the secrets and the GroupInfo, not yet checked
// against a tree.
struct OpenedWelcome {
  GroupSecrets secrets;
  GroupInfo group_info;
  crypto::SecretBuffer psk_secret;
  std::size_t key_package = 0;  // index into the held KeyPackages
};

// Decrypts a Welcome's GroupSecrets with the held KeyPackage it names and its GroupInfo with the
// joiner secret and PSKs. Reused KeyPackages that are not last-resort are the caller's to delete.
std::expected<OpenedWelcome, MlsError> open_welcome(const Welcome &welcome, std::span<const HeldKeyPackage *const> held,
                                                    const GroupConfig &config);

class Group {
 public:
  struct CommitOutput {
    MlsMessage commit;
    std::optional<MlsMessage> welcome;
  };

  // A group of one, this member at leaf 0, epoch 0.
  static std::expected<Group, MlsError> create(GroupConfig config, Bytes group_id, SigningKey signer,
                                               Credential credential, Extensions group_extensions = {});
  // Joins from a Welcome naming one of the held KeyPackages (and its private keys). `tree` is
  // needed when the GroupInfo carries none.
  static std::expected<Group, MlsError> join(GroupConfig config, const Welcome &welcome,
                                             std::span<const HeldKeyPackage *const> held, SigningKey signer,
                                             const RatchetTree *tree = nullptr);

  // Joins with the KeyPackages and signature key pair held in `storage`; the KeyPackage used is
  // erased unless it is a last-resort one.
  static std::expected<Group, MlsError> join(GroupConfig config, const Welcome &welcome, Storage &storage,
                                             const RatchetTree *tree = nullptr);

  // The whole state under storage_key::group(group id), the signature key pair beside it.
  void save(Storage &storage) const;
  // A stored group; `hooks` gives the PSK lookup, credential validator and clock, the stored
  // state every number of the configuration.
  static std::expected<Group, MlsError> load(const Storage &storage, ByteView group_id, GroupConfig hooks);
  static void erase(Storage &storage, ByteView group_id);
  // The stored form itself (version 1), and its strict reader.
  crypto::SecretBuffer encode_state() const;
  static std::expected<Group, MlsError> decode_state(ByteView bytes, const Storage &storage, GroupConfig hooks);

  Group(Group &&) noexcept;
  Group &operator=(Group &&) noexcept;

  const GroupContext &context() const { return _epoch.context; }
  const Tree &tree() const { return _epoch.tree; }
  std::uint32_t own_leaf() const { return _keys.leaf_index(); }
  bool active() const { return _active; }
  std::vector<std::uint32_t> members() const { return _epoch.tree.members(); }
  ByteView epoch_authenticator() const { return _epoch.secrets.epoch_authenticator(); }
  std::expected<crypto::SecretBuffer, MlsError> export_secret(std::string_view label, ByteView context,
                                                              std::size_t length) const;
  std::size_t pending_proposals() const { return _pending.size(); }
  // How many pending proposals a commit() would take: this member's own Remove and Update, and
  // proposals another one outranks, stay out.
  std::size_t committable_proposals() const { return select_pending().size(); }
  bool has_staged_commit() const { return _staged != nullptr; }

  // Proposals, framed as this group's handshake messages and kept as pending.
  std::expected<MlsMessage, MlsError> propose_add(const KeyPackage &key_package);
  std::expected<MlsMessage, MlsError> propose_update();
  std::expected<MlsMessage, MlsError> propose_remove(std::uint32_t leaf_index);
  std::expected<MlsMessage, MlsError> propose_psk(PreSharedKeyId psk);
  std::expected<MlsMessage, MlsError> propose_group_context_extensions(Extensions extensions);

  // Commits the pending proposals by reference and `proposals` inline, with a path. Pending
  // proposals that may not be committed are left out (a Remove of this member, a second Remove or
  // Update of a leaf, this member's own Update); inline ones that break the rules refuse the
  // commit. The next epoch waits, staged, for merge_staged_commit.
  std::expected<CommitOutput, MlsError> commit(std::vector<Proposal> proposals = {});
  std::expected<void, MlsError> merge_staged_commit();
  void discard_staged_commit();

  std::expected<MlsMessage, MlsError> protect(ByteView application_data, ByteView authenticated_data = {});
  std::expected<Received, MlsError> process(const MlsMessage &message);

  ~Group();

 private:
  friend struct GroupTesting;
  struct Epoch {
    GroupContext context;
    Tree tree;
    KeyScheduleEpoch secrets;
    SecretTree secret_tree;
    Bytes interim_transcript_hash;
  };
  struct PastLeaf {
    Bytes signature_key;
    Credential credential;
  };
  struct PastEpoch {
    GroupContext context;
    SecretTree secret_tree;
    crypto::SecretBuffer sender_data_secret;
    crypto::SecretBuffer membership_key;
    std::vector<std::optional<PastLeaf>> leaves;  // per leaf; none for a blank one
  };
  struct Pending {
    Proposal proposal;
    Sender sender;
  };
  // The next epoch of this member's own commit, until it is merged or discarded.
  struct Staged {
    Epoch next;
    TreeKeys keys;
  };
  struct Applied;

  Group(GroupConfig config, SigningKey signer, Epoch epoch, TreeKeys keys);
  static std::expected<Epoch, MlsError> make_epoch(const CipherSuite &suite, GroupContext context, Tree tree,
                                                   KeyScheduleEpoch secrets, ByteView confirmation_tag,
                                                   const RatchetWindow &window);
  static void write_epoch(Writer &w, const Epoch &epoch);
  static std::optional<Epoch> read_epoch(Reader &r, const CipherSuite &suite);

  std::expected<MlsMessage, MlsError> frame_proposal(Proposal proposal);
  // Indices into _pending of the proposals commit() takes, ascending.
  std::vector<std::size_t> select_pending() const;
  // Whether commit() could take the pending proposals it would select.
  std::expected<void, MlsError> pending_committable() const;
  // The checks an Add's KeyPackage and an Update's leaf pass before they may be committed.
  std::expected<void, MlsError> validate_add(const KeyPackage &key_package,
                                             const RequiredCapabilitiesExtension *required) const;
  std::expected<void, MlsError> validate_update(const Update &update, std::uint32_t leaf,
                                                const RequiredCapabilitiesExtension *required) const;
  std::expected<MlsMessage, MlsError> frame(FramedContent content, ByteView confirmation_tag);
  std::expected<Applied, MlsError> apply_proposals(const std::vector<Pending> &proposals, std::uint32_t committer,
                                                   bool has_path) const;
  std::expected<Received, MlsError> process_commit(const AuthenticatedContent &content);
  std::expected<crypto::SecretBuffer, MlsError> psk_secret_of(const std::vector<PreSharedKeyId> &ids) const;
  void install(Epoch next);

  GroupConfig _config;
  CipherSuite _suite;
  SigningKey _signer;
  TreeKeys _keys;
  Epoch _epoch;
  std::deque<PastEpoch> _past;
  std::map<std::uint64_t, crypto::SecretBuffer> _resumption_psks;  // by epoch
  std::vector<std::pair<Bytes, Pending>> _pending;                 // by ProposalRef, in arrival order
  std::map<Bytes, hpke::KeyPair> _update_keys;                     // own proposed leaf keys, by public key
  std::unique_ptr<Staged> _staged;
  bool _active = true;
};

}  // namespace gornbrim::mls
