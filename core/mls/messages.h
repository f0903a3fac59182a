// Every structure of RFC 9420's wire format, as plain values with an exact codec: decode(bytes)
// accepts only a complete, canonical encoding of one value (see tls_codec.h), and encode gives
// back the same bytes. The codec is suite-neutral and checks syntax only; whether a key package
// is valid, a tree well formed or a proposal allowed is for the layers above. Extensions stay as
// type and bytes, whatever their type, so unknown ones pass through unchanged; the known ones
// have typed forms below. A value whose layout depends on a type this build does not know (a
// wire format, proposal or credential type) is refused as unsupported.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <variant>
#include <vector>

#include "core/crypto/secret.h"
#include "core/mls/error.h"
#include "core/mls/tls_codec.h"

namespace gornbrim::mls {

inline constexpr std::uint16_t mls10 = 1;

enum class WireFormat : std::uint16_t {
  public_message = 1,
  private_message = 2,
  welcome = 3,
  group_info = 4,
  key_package = 5,
};
enum class ContentType : std::uint8_t { application = 1, proposal = 2, commit = 3 };
enum class SenderType : std::uint8_t { member = 1, external = 2, new_member_proposal = 3, new_member_commit = 4 };
enum class LeafNodeSource : std::uint8_t { key_package = 1, update = 2, commit = 3 };
enum class PskType : std::uint8_t { external = 1, resumption = 2 };
enum class ResumptionPskUsage : std::uint8_t { application = 1, reinit = 2, branch = 3 };
enum class ProposalType : std::uint16_t {
  add = 1,
  update = 2,
  remove = 3,
  psk = 4,
  reinit = 5,
  external_init = 6,
  group_context_extensions = 7,
};

namespace credential_type {
inline constexpr std::uint16_t basic = 1;
inline constexpr std::uint16_t x509 = 2;
}  // namespace credential_type

namespace extension_type {
inline constexpr std::uint16_t application_id = 1;
inline constexpr std::uint16_t ratchet_tree = 2;
inline constexpr std::uint16_t required_capabilities = 3;
inline constexpr std::uint16_t external_pub = 4;
inline constexpr std::uint16_t external_senders = 5;
}  // namespace extension_type

struct Extension {
  std::uint16_t extension_type = 0;
  Bytes extension_data;
  bool operator==(const Extension &) const = default;
};
using Extensions = std::vector<Extension>;

struct BasicCredential {
  Bytes identity;
  bool operator==(const BasicCredential &) const = default;
};
struct X509Credential {
  std::vector<Bytes> certificates;  // each a Certificate { opaque cert_data<V>; }
  bool operator==(const X509Credential &) const = default;
};
struct Credential {
  std::variant<BasicCredential, X509Credential> content;
  std::uint16_t credential_type() const;
  bool operator==(const Credential &) const = default;
};

struct Capabilities {
  std::vector<std::uint16_t> versions;
  std::vector<std::uint16_t> cipher_suites;
  std::vector<std::uint16_t> extensions;
  std::vector<std::uint16_t> proposals;
  std::vector<std::uint16_t> credentials;
  bool operator==(const Capabilities &) const = default;
};

struct Lifetime {
  std::uint64_t not_before = 0;
  std::uint64_t not_after = 0;
  bool operator==(const Lifetime &) const = default;
};

struct LeafNode {
  Bytes encryption_key;
  Bytes signature_key;
  Credential credential;
  Capabilities capabilities;
  LeafNodeSource leaf_node_source = LeafNodeSource::key_package;
  Lifetime lifetime;  // key_package source only
  Bytes parent_hash;  // commit source only
  Extensions extensions;
  Bytes signature;
  bool operator==(const LeafNode &) const = default;
};

struct KeyPackage {
  std::uint16_t version = mls10;
  std::uint16_t cipher_suite = 0;
  Bytes init_key;
  LeafNode leaf_node;
  Extensions extensions;
  Bytes signature;
  bool operator==(const KeyPackage &) const = default;
};

struct ParentNode {
  Bytes encryption_key;
  Bytes parent_hash;
  std::vector<std::uint32_t> unmerged_leaves;
  bool operator==(const ParentNode &) const = default;
};

struct Node {
  std::variant<LeafNode, ParentNode> value;
  bool operator==(const Node &) const = default;
};
// optional<Node> ratchet_tree<V>: the array form of the tree, blanks as empty entries.
using RatchetTree = std::vector<std::optional<Node>>;

struct HpkeCiphertext {
  Bytes kem_output;
  Bytes ciphertext;
  bool operator==(const HpkeCiphertext &) const = default;
};

struct UpdatePathNode {
  Bytes encryption_key;
  std::vector<HpkeCiphertext> encrypted_path_secret;
  bool operator==(const UpdatePathNode &) const = default;
};

struct UpdatePath {
  LeafNode leaf_node;
  std::vector<UpdatePathNode> nodes;
  bool operator==(const UpdatePath &) const = default;
};

struct PreSharedKeyId {
  PskType psktype = PskType::external;
  Bytes psk_id;                                                  // external
  ResumptionPskUsage usage = ResumptionPskUsage::application;  // resumption
  Bytes psk_group_id;                                            // resumption
  std::uint64_t psk_epoch = 0;                                   // resumption
  Bytes psk_nonce;
  bool operator==(const PreSharedKeyId &) const = default;
};

struct Add {
  KeyPackage key_package;
  bool operator==(const Add &) const = default;
};
struct Update {
  LeafNode leaf_node;
  bool operator==(const Update &) const = default;
};
struct Remove {
  std::uint32_t removed = 0;
  bool operator==(const Remove &) const = default;
};
struct PreSharedKey {
  PreSharedKeyId psk;
  bool operator==(const PreSharedKey &) const = default;
};
struct ReInit {
  Bytes group_id;
  std::uint16_t version = mls10;
  std::uint16_t cipher_suite = 0;
  Extensions extensions;
  bool operator==(const ReInit &) const = default;
};
struct ExternalInit {
  Bytes kem_output;
  bool operator==(const ExternalInit &) const = default;
};
struct GroupContextExtensions {
  Extensions extensions;
  bool operator==(const GroupContextExtensions &) const = default;
};

struct Proposal {
  std::variant<Add, Update, Remove, PreSharedKey, ReInit, ExternalInit, GroupContextExtensions> body;
  ProposalType proposal_type() const { return static_cast<ProposalType>(body.index() + 1); }
  bool operator==(const Proposal &) const = default;
};

// A proposal carried whole, or a ProposalRef to one sent before.
struct ProposalOrRef {
  std::variant<Proposal, Bytes> value;
  bool operator==(const ProposalOrRef &) const = default;
};

struct Commit {
  std::vector<ProposalOrRef> proposals;
  std::optional<UpdatePath> path;
  bool operator==(const Commit &) const = default;
};

struct GroupContext {
  std::uint16_t version = mls10;
  std::uint16_t cipher_suite = 0;
  Bytes group_id;
  std::uint64_t epoch = 0;
  Bytes tree_hash;
  Bytes confirmed_transcript_hash;
  Extensions extensions;
  bool operator==(const GroupContext &) const = default;
};

struct Sender {
  SenderType sender_type = SenderType::member;
  std::uint32_t index = 0;  // leaf_index of a member, sender_index of an external sender; else 0
  bool operator==(const Sender &) const = default;
};

struct ApplicationData {
  Bytes bytes;
  bool operator==(const ApplicationData &) const = default;
};

struct FramedContent {
  Bytes group_id;
  std::uint64_t epoch = 0;
  Sender sender;
  Bytes authenticated_data;
  using Body = std::variant<ApplicationData, Proposal, Commit>;
  Body content;
  ContentType content_type() const { return static_cast<ContentType>(content.index() + 1); }
  bool operator==(const FramedContent &) const = default;
};

struct FramedContentAuthData {
  Bytes signature;
  Bytes confirmation_tag;  // commits only
  bool operator==(const FramedContentAuthData &) const = default;
};

struct AuthenticatedContent {
  WireFormat wire_format = WireFormat::public_message;
  FramedContent content;
  FramedContentAuthData auth;
  bool operator==(const AuthenticatedContent &) const = default;
};

struct PublicMessage {
  FramedContent content;
  FramedContentAuthData auth;
  Bytes membership_tag;  // member senders only
  bool operator==(const PublicMessage &) const = default;
};

struct PrivateMessage {
  Bytes group_id;
  std::uint64_t epoch = 0;
  ContentType content_type = ContentType::application;
  Bytes authenticated_data;
  Bytes encrypted_sender_data;
  Bytes ciphertext;
  bool operator==(const PrivateMessage &) const = default;
};

struct GroupInfo {
  GroupContext group_context;
  Extensions extensions;
  Bytes confirmation_tag;
  std::uint32_t signer = 0;
  Bytes signature;
  bool operator==(const GroupInfo &) const = default;
};

struct EncryptedGroupSecrets {
  Bytes new_member;  // KeyPackageRef
  HpkeCiphertext encrypted_group_secrets;
  bool operator==(const EncryptedGroupSecrets &) const = default;
};

struct Welcome {
  std::uint16_t cipher_suite = 0;
  std::vector<EncryptedGroupSecrets> secrets;
  Bytes encrypted_group_info;
  bool operator==(const Welcome &) const = default;
};

// Holds secrets, so it is move-only and encodes only into a wiping buffer (encode_secret).
struct GroupSecrets {
  crypto::SecretBuffer joiner_secret;
  std::optional<crypto::SecretBuffer> path_secret;
  std::vector<PreSharedKeyId> psks;
};

struct MlsMessage {
  std::uint16_t version = mls10;
  std::variant<PublicMessage, PrivateMessage, Welcome, GroupInfo, KeyPackage> message;
  WireFormat wire_format() const { return static_cast<WireFormat>(message.index() + 1); }
  bool operator==(const MlsMessage &) const = default;
};

// The typed contents of the known extensions (their extension_data).
struct ApplicationIdExtension {
  Bytes application_id;
  bool operator==(const ApplicationIdExtension &) const = default;
};
struct RequiredCapabilitiesExtension {
  std::vector<std::uint16_t> extension_types;
  std::vector<std::uint16_t> proposal_types;
  std::vector<std::uint16_t> credential_types;
  bool operator==(const RequiredCapabilitiesExtension &) const = default;
};
struct ExternalPubExtension {
  Bytes external_pub;
  bool operator==(const ExternalPubExtension &) const = default;
};
struct ExternalSender {
  Bytes signature_key;
  Credential credential;
  bool operator==(const ExternalSender &) const = default;
};
using ExternalSendersExtension = std::vector<ExternalSender>;
// The ratchet_tree extension holds a RatchetTree.

// The codec of each structure. read() leaves the reader failed on bad input; decode() below
// wraps it for one whole value.
#define GB_MLS_CODEC(T)                  \
  void write(Writer &w, const T &value); \
  void read(Reader &r, T &value);
GB_MLS_CODEC(Extension)
GB_MLS_CODEC(Credential)
GB_MLS_CODEC(Capabilities)
GB_MLS_CODEC(Lifetime)
GB_MLS_CODEC(LeafNode)
GB_MLS_CODEC(KeyPackage)
GB_MLS_CODEC(ParentNode)
GB_MLS_CODEC(Node)
GB_MLS_CODEC(RatchetTree)
GB_MLS_CODEC(HpkeCiphertext)
GB_MLS_CODEC(UpdatePathNode)
GB_MLS_CODEC(UpdatePath)
GB_MLS_CODEC(PreSharedKeyId)
GB_MLS_CODEC(Add)
GB_MLS_CODEC(Update)
GB_MLS_CODEC(Remove)
GB_MLS_CODEC(PreSharedKey)
GB_MLS_CODEC(ReInit)
GB_MLS_CODEC(ExternalInit)
GB_MLS_CODEC(GroupContextExtensions)
GB_MLS_CODEC(Proposal)
GB_MLS_CODEC(ProposalOrRef)
GB_MLS_CODEC(Commit)
GB_MLS_CODEC(GroupContext)
GB_MLS_CODEC(Sender)
GB_MLS_CODEC(FramedContent)
GB_MLS_CODEC(AuthenticatedContent)
GB_MLS_CODEC(PublicMessage)
GB_MLS_CODEC(PrivateMessage)
GB_MLS_CODEC(GroupInfo)
GB_MLS_CODEC(EncryptedGroupSecrets)
GB_MLS_CODEC(Welcome)
GB_MLS_CODEC(GroupSecrets)
GB_MLS_CODEC(MlsMessage)
GB_MLS_CODEC(ApplicationIdExtension)
GB_MLS_CODEC(RequiredCapabilitiesExtension)
GB_MLS_CODEC(ExternalPubExtension)
GB_MLS_CODEC(ExternalSender)
GB_MLS_CODEC(ExternalSendersExtension)
#undef GB_MLS_CODEC

// FramedContentAuthData's layout depends on the content type it authenticates.
void write(Writer &w, const FramedContentAuthData &auth, ContentType content_type);
void read(Reader &r, FramedContentAuthData &auth, ContentType content_type);
// The content itself, without its type, as FramedContent and PrivateMessageContent hold it.
void write(Writer &w, const FramedContent::Body &body);
void read(Reader &r, FramedContent::Body &body, ContentType content_type);

template <class T>
Bytes encode(const T &value) {
  Writer w;
  write(w, value);
  return w.finish();
}
// A group's secrets only ever go into a wiping buffer.
Bytes encode(const GroupSecrets &) = delete;
crypto::SecretBuffer encode_secret(const GroupSecrets &secrets);

template <class T>
std::expected<T, MlsError> decode(ByteView bytes) {
  Reader r(bytes);
  T value;
  read(r, value);
  if (!r.finish()) return std::unexpected(r.error());
  return value;
}

// The signed and hashed forms (RFC 9420 sections 6.1, 6.2, 7.2, 7.8, 7.9, 10, 12.4.3).
// FramedContentTBS; `group_context` is the encoded GroupContext, used for member and
// new_member_commit senders only.
Bytes framed_content_tbs(WireFormat wire_format, const FramedContent &content, ByteView group_context);
// AuthenticatedContentTBM: the membership tag's input.
Bytes authenticated_content_tbm(ByteView framed_content_tbs, const FramedContentAuthData &auth,
                                ContentType content_type);
// LeafNodeTBS; group_id and leaf_index count for the update and commit sources only.
Bytes leaf_node_tbs(const LeafNode &leaf, ByteView group_id, std::uint32_t leaf_index);
Bytes key_package_tbs(const KeyPackage &key_package);
Bytes group_info_tbs(const GroupInfo &group_info);
// TreeHashInput of a leaf or parent node, blank when the node is absent.
Bytes leaf_node_hash_input(std::uint32_t leaf_index, const LeafNode *leaf);
Bytes parent_node_hash_input(const ParentNode *parent, ByteView left_hash, ByteView right_hash);
// ParentHashInput.
Bytes parent_hash_input(ByteView encryption_key, ByteView parent_hash, ByteView original_sibling_tree_hash);

}  // namespace gornbrim::mls
