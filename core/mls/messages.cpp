/*
 * Turns the MLS structures into their wire bytes and back, and builds the byte strings that are
 * signed, MACed or hashed. Each structure has a write and a read overload that call those of its
 * parts, so a whole message is handled by one call at the top. Fields have no names on the wire:
 * both sides must go through them in the same order, and a type value has to come before the part
 * whose layout it selects. Reading reports errors through the Reader's state, so a filled
 * structure means something only after that state has been checked. Bodies shared between sending
 * and signing sit in helpers, which keeps the two from drifting apart.
 */
#include "core/mls/messages.h"

namespace gornbrim::mls {
namespace {

void write_u16s(Writer &w, const std::vector<std::uint16_t> &values) {
  w.vector([&](Writer &v) {
    for (std::uint16_t x : values) v.u16(x);
  });
}

void read_u16s(Reader &r, std::vector<std::uint16_t> &values) {
  // The reader's callback takes one element per call, while the writer's puts out the whole list.
  // Values are appended, so the target should start empty.
  r.vector([&](Reader &v) { values.push_back(v.u16()); });
}

// The element's layout comes from the write overload for T; the vector adds only the length in
// front.
template <class T>
void write_all(Writer &w, const std::vector<T> &values) {
  w.vector([&](Writer &v) {
    for (const T &x : values) write(v, x);
  });
}

template <class T>
void read_all(Reader &r, std::vector<T> &values) {
  // The element is added first and read in place, so a failed read can leave a half-filled last
  // element.
  r.vector([&](Reader &v) { read(v, values.emplace_back()); });
}

void write_opaques(Writer &w, const std::vector<Bytes> &values) {
  w.vector([&](Writer &v) {
    for (const Bytes &x : values) v.opaque(x);
  });
}

void read_opaques(Reader &r, std::vector<Bytes> &values) {
  r.vector([&](Reader &v) { values.push_back(v.opaque_bytes()); });
}

template <class T>
void write_optional(Writer &w, const std::optional<T> &value) {
  w.presence(value.has_value());
  if (value) write(w, *value);
}

template <class T>
void read_optional(Reader &r, std::optional<T> &value) {
  // An absent value leaves the target as it was, which for a freshly made structure is empty.
  if (r.presence()) read(r, value.emplace());
}

// A type that selects a layout: 0 is reserved (malformed), values past `known` are types this
// build does not know (unsupported when the registry is open, malformed when it is closed).
std::uint32_t checked(Reader &r, std::uint32_t value, std::uint32_t known, bool open_registry) {
  // Examples: credential type 3 with 2 known and an open registry is UnsupportedContent; content
  // type 4 with 3 known and a closed one is Malformed; 0 is Malformed in both.
  if (value == 0 || value > known) r.fail(value != 0 && open_registry ? MlsError::UnsupportedContent
                                                                      : MlsError::Malformed);
  // The value is returned even after a failure, so callers must cope with a number that matches
  // none of their cases.
  return value;
}

ContentType read_content_type(Reader &r) {
  return static_cast<ContentType>(checked(r, r.u8(), 3, false));
}

// Everything in a leaf except its signature. Both the leaf's encoding and leaf_node_tbs use it, so
// a field added here is sent and signed alike.
void write_leaf_body(Writer &w, const LeafNode &leaf) {
  w.opaque(leaf.encryption_key);
  w.opaque(leaf.signature_key);
  write(w, leaf.credential);
  write(w, leaf.capabilities);
  w.u8(static_cast<std::uint8_t>(leaf.leaf_node_source));
  // The source just written tells the reader what follows: a lifetime, nothing, or a parent hash.
  switch (leaf.leaf_node_source) {
    case LeafNodeSource::key_package:
      write(w, leaf.lifetime);
      break;
    case LeafNodeSource::update:
      break;
    case LeafNodeSource::commit:
      w.opaque(leaf.parent_hash);
      break;
  }
  write_all(w, leaf.extensions);
}

void write_group_info_body(Writer &w, const GroupInfo &g) {
  write(w, g.group_context);
  write_all(w, g.extensions);
  w.opaque(g.confirmation_tag);
  w.u32(g.signer);
}

// The leaf goes in complete with its own signature, so changing or re-signing the leaf also
// invalidates the package's signature.
void write_key_package_body(Writer &w, const KeyPackage &k) {
  w.u16(k.version);
  w.u16(k.cipher_suite);
  w.opaque(k.init_key);
  write(w, k.leaf_node);
  write_all(w, k.extensions);
}

}  // namespace

std::uint16_t Credential::credential_type() const {
  // The type is taken from the alternative held, so it cannot disagree with the content.
  return std::holds_alternative<BasicCredential>(content) ? credential_type::basic : credential_type::x509;
}

void write(Writer &w, const Extension &e) {
  w.u16(e.extension_type);
  w.opaque(e.extension_data);
}
void read(Reader &r, Extension &e) {
  e.extension_type = r.u16();
  e.extension_data = r.opaque_bytes();
}

// A basic credential for "alice" is the type 00 01, the length 05 and five letters, eight bytes in
// all. An X.509 one has a list of certificates, each with its own length, inside an outer length.
void write(Writer &w, const Credential &c) {
  w.u16(c.credential_type());
  if (auto *basic = std::get_if<BasicCredential>(&c.content)) {
    w.opaque(basic->identity);
  } else {
    write_opaques(w, std::get<X509Credential>(c.content).certificates);
  }
}
void read(Reader &r, Credential &c) {
  // An unknown credential type is reported as unsupported, not malformed, and the content keeps
  // the alternative it had.
  std::uint16_t type = static_cast<std::uint16_t>(checked(r, r.u16(), 2, true));
  if (type == credential_type::basic) {
    c.content.emplace<BasicCredential>().identity = r.opaque_bytes();
  } else if (type == credential_type::x509) {
    read_opaques(r, c.content.emplace<X509Credential>().certificates);
  }
}

// Five lists of the same shape follow each other with nothing to tell them apart, so swapping two
// would still parse but mean something else.
void write(Writer &w, const Capabilities &c) {
  write_u16s(w, c.versions);
  write_u16s(w, c.cipher_suites);
  write_u16s(w, c.extensions);
  write_u16s(w, c.proposals);
  write_u16s(w, c.credentials);
}
void read(Reader &r, Capabilities &c) {
  read_u16s(r, c.versions);
  read_u16s(r, c.cipher_suites);
  read_u16s(r, c.extensions);
  read_u16s(r, c.proposals);
  read_u16s(r, c.credentials);
}

void write(Writer &w, const Lifetime &l) {
  w.u64(l.not_before);
  w.u64(l.not_after);
}
void read(Reader &r, Lifetime &l) {
  l.not_before = r.u64();
  l.not_after = r.u64();
}

void write(Writer &w, const LeafNode &leaf) {
  write_leaf_body(w, leaf);
  w.opaque(leaf.signature);
}
// This repeats the order of write_leaf_body by hand; a change there needs the same change here.
// Fields that the source does not carry keep their initial values.
void read(Reader &r, LeafNode &leaf) {
  leaf.encryption_key = r.opaque_bytes();
  leaf.signature_key = r.opaque_bytes();
  read(r, leaf.credential);
  read(r, leaf.capabilities);
  leaf.leaf_node_source = static_cast<LeafNodeSource>(checked(r, r.u8(), 3, false));
  if (leaf.leaf_node_source == LeafNodeSource::key_package) {
    read(r, leaf.lifetime);
  } else if (leaf.leaf_node_source == LeafNodeSource::commit) {
    leaf.parent_hash = r.opaque_bytes();
  }
  read_all(r, leaf.extensions);
  leaf.signature = r.opaque_bytes();
}

void write(Writer &w, const KeyPackage &k) {
  write_key_package_body(w, k);
  w.opaque(k.signature);
}
// Version and suite are taken as they come. Whether they fit the group is decided by
// validate_key_package, so a package of another suite can still be decoded.
void read(Reader &r, KeyPackage &k) {
  k.version = r.u16();
  k.cipher_suite = r.u16();
  k.init_key = r.opaque_bytes();
  read(r, k.leaf_node);
  read_all(r, k.extensions);
  k.signature = r.opaque_bytes();
}

void write(Writer &w, const ParentNode &p) {
  w.opaque(p.encryption_key);
  w.opaque(p.parent_hash);
  w.vector([&](Writer &v) {
    for (std::uint32_t leaf : p.unmerged_leaves) v.u32(leaf);
  });
}
void read(Reader &r, ParentNode &p) {
  p.encryption_key = r.opaque_bytes();
  p.parent_hash = r.opaque_bytes();
  r.vector([&](Reader &v) { p.unmerged_leaves.push_back(v.u32()); });
}

void write(Writer &w, const Node &n) {
  // The tags 1 for a leaf and 2 for a parent are the same ones that open the tree hash inputs
  // below.
  if (auto *leaf = std::get_if<LeafNode>(&n.value)) {
    w.u8(1);
    write(w, *leaf);
  } else {
    w.u8(2);
    write(w, std::get<ParentNode>(n.value));
  }
}
void read(Reader &r, Node &n) {
  std::uint32_t type = checked(r, r.u8(), 2, false);
  // With a type outside 1 and 2 neither line runs, and the failure is already recorded.
  if (type == 1) read(r, n.value.emplace<LeafNode>());
  if (type == 2) read(r, n.value.emplace<ParentNode>());
}

void write(Writer &w, const RatchetTree &tree) {
  w.vector([&](Writer &v) {
    // A blank node is still written, as a presence byte of its own. A node's place in the list is
    // its index in the tree, so leaving blanks out would shift those after them.
    for (const auto &node : tree) write_optional(v, node);
  });
}
void read(Reader &r, RatchetTree &tree) {
  r.vector([&](Reader &v) { read_optional(v, tree.emplace_back()); });
}

void write(Writer &w, const HpkeCiphertext &c) {
  w.opaque(c.kem_output);
  w.opaque(c.ciphertext);
}
void read(Reader &r, HpkeCiphertext &c) {
  c.kem_output = r.opaque_bytes();
  c.ciphertext = r.opaque_bytes();
}

void write(Writer &w, const UpdatePathNode &n) {
  w.opaque(n.encryption_key);
  write_all(w, n.encrypted_path_secret);
}
void read(Reader &r, UpdatePathNode &n) {
  n.encryption_key = r.opaque_bytes();
  read_all(r, n.encrypted_path_secret);
}

void write(Writer &w, const UpdatePath &p) {
  write(w, p.leaf_node);
  write_all(w, p.nodes);
}
void read(Reader &r, UpdatePath &p) {
  read(r, p.leaf_node);
  read_all(r, p.nodes);
}

// These bytes also go into the label with which psk_secret derives its input, so a change of
// layout here would change the epoch's secrets, not just the wire form.
void write(Writer &w, const PreSharedKeyId &p) {
  w.u8(static_cast<std::uint8_t>(p.psktype));
  // An external key needs only its id; a resumption key is named by its usage, group and epoch.
  // The nonce closes both forms.
  if (p.psktype == PskType::external) {
    w.opaque(p.psk_id);
  } else {
    w.u8(static_cast<std::uint8_t>(p.usage));
    w.opaque(p.psk_group_id);
    w.u64(p.psk_epoch);
  }
  w.opaque(p.psk_nonce);
}
void read(Reader &r, PreSharedKeyId &p) {
  p.psktype = static_cast<PskType>(checked(r, r.u8(), 2, false));
  if (p.psktype == PskType::external) {
    p.psk_id = r.opaque_bytes();
  } else {
    p.usage = static_cast<ResumptionPskUsage>(r.u8());
    p.psk_group_id = r.opaque_bytes();
    p.psk_epoch = r.u64();
  }
  p.psk_nonce = r.opaque_bytes();
}

// Proposal bodies hold no type of their own. The Proposal overloads write and read it in front of
// them.
void write(Writer &w, const Add &a) { write(w, a.key_package); }
void read(Reader &r, Add &a) { read(r, a.key_package); }
void write(Writer &w, const Update &u) { write(w, u.leaf_node); }
void read(Reader &r, Update &u) { read(r, u.leaf_node); }
void write(Writer &w, const Remove &x) { w.u32(x.removed); }
void read(Reader &r, Remove &x) { x.removed = r.u32(); }
void write(Writer &w, const PreSharedKey &p) { write(w, p.psk); }
void read(Reader &r, PreSharedKey &p) { read(r, p.psk); }
void write(Writer &w, const ReInit &x) {
  w.opaque(x.group_id);
  w.u16(x.version);
  w.u16(x.cipher_suite);
  write_all(w, x.extensions);
}
void read(Reader &r, ReInit &x) {
  x.group_id = r.opaque_bytes();
  x.version = r.u16();
  x.cipher_suite = r.u16();
  read_all(r, x.extensions);
}
void write(Writer &w, const ExternalInit &x) { w.opaque(x.kem_output); }
void read(Reader &r, ExternalInit &x) { x.kem_output = r.opaque_bytes(); }
void write(Writer &w, const GroupContextExtensions &x) { write_all(w, x.extensions); }
void read(Reader &r, GroupContextExtensions &x) { read_all(r, x.extensions); }

void write(Writer &w, const Proposal &p) {
  w.u16(static_cast<std::uint16_t>(p.proposal_type()));
  // The visit picks the write overload of the body held, the same one that proposal_type()
  // reports.
  std::visit([&](const auto &body) { write(w, body); }, p.body);
}
void read(Reader &r, Proposal &p) {
  // Types 1 to 7 are known. An 8 is marked unsupported and a 0 malformed; no case matches either,
  // so the body stays as it was.
  switch (static_cast<ProposalType>(checked(r, r.u16(), 7, true))) {
    case ProposalType::add:
      return read(r, p.body.emplace<Add>());
    case ProposalType::update:
      return read(r, p.body.emplace<Update>());
    case ProposalType::remove:
      return read(r, p.body.emplace<Remove>());
    case ProposalType::psk:
      return read(r, p.body.emplace<PreSharedKey>());
    case ProposalType::reinit:
      return read(r, p.body.emplace<ReInit>());
    case ProposalType::external_init:
      return read(r, p.body.emplace<ExternalInit>());
    case ProposalType::group_context_extensions:
      return read(r, p.body.emplace<GroupContextExtensions>());
  }
}

void write(Writer &w, const ProposalOrRef &p) {
  // Tag 1 carries the proposal inline, tag 2 only its reference as opaque bytes.
  if (auto *proposal = std::get_if<Proposal>(&p.value)) {
    w.u8(1);
    write(w, *proposal);
  } else {
    w.u8(2);
    w.opaque(std::get<Bytes>(p.value));
  }
}
void read(Reader &r, ProposalOrRef &p) {
  std::uint32_t type = checked(r, r.u8(), 2, false);
  if (type == 1) read(r, p.value.emplace<Proposal>());
  if (type == 2) p.value.emplace<Bytes>(r.opaque_bytes());
}

void write(Writer &w, const Commit &c) {
  write_all(w, c.proposals);
  // A commit without a path ends in a lone presence byte.
  write_optional(w, c.path);
}
void read(Reader &r, Commit &c) {
  read_all(r, c.proposals);
  read_optional(r, c.path);
}

// The key schedule takes the encoded GroupContext as input, so members agree on an epoch's secrets
// only if these bytes are identical for all of them.
void write(Writer &w, const GroupContext &g) {
  w.u16(g.version);
  w.u16(g.cipher_suite);
  w.opaque(g.group_id);
  w.u64(g.epoch);
  w.opaque(g.tree_hash);
  w.opaque(g.confirmed_transcript_hash);
  write_all(w, g.extensions);
}
void read(Reader &r, GroupContext &g) {
  g.version = r.u16();
  g.cipher_suite = r.u16();
  g.group_id = r.opaque_bytes();
  g.epoch = r.u64();
  g.tree_hash = r.opaque_bytes();
  g.confirmed_transcript_hash = r.opaque_bytes();
  read_all(r, g.extensions);
}

void write(Writer &w, const Sender &s) {
  w.u8(static_cast<std::uint8_t>(s.sender_type));
  // The two new-member sender types have no index, so nothing follows their type byte.
  if (s.sender_type == SenderType::member || s.sender_type == SenderType::external) w.u32(s.index);
}
void read(Reader &r, Sender &s) {
  s.sender_type = static_cast<SenderType>(checked(r, r.u8(), 4, false));
  if (s.sender_type == SenderType::member || s.sender_type == SenderType::external) s.index = r.u32();
}

void write(Writer &w, const FramedContent &c) {
  w.opaque(c.group_id);
  w.u64(c.epoch);
  write(w, c.sender);
  w.opaque(c.authenticated_data);
  // The type byte precedes the body because the body's own encoding does not say what it is.
  w.u8(static_cast<std::uint8_t>(c.content_type()));
  write(w, c.content);
}
void read(Reader &r, FramedContent &c) {
  c.group_id = r.opaque_bytes();
  c.epoch = r.u64();
  read(r, c.sender);
  c.authenticated_data = r.opaque_bytes();
  ContentType type = read_content_type(r);
  // The type decides how the body is parsed, so nothing more is read once the reader has failed.
  if (r.ok()) read(r, c.content, type);
}

void write(Writer &w, const FramedContent::Body &body) {
  if (auto *app = std::get_if<ApplicationData>(&body)) {
    w.opaque(app->bytes);
  } else if (auto *proposal = std::get_if<Proposal>(&body)) {
    write(w, *proposal);
  } else {
    write(w, std::get<Commit>(body));
  }
}

// The caller supplies the type, as the body's bytes do not contain it. Each case replaces the
// alternative held before reading into it.
void read(Reader &r, FramedContent::Body &body, ContentType content_type) {
  switch (content_type) {
    case ContentType::application:
      body.emplace<ApplicationData>().bytes = r.opaque_bytes();
      break;
    case ContentType::proposal:
      read(r, body.emplace<Proposal>());
      break;
    case ContentType::commit:
      read(r, body.emplace<Commit>());
      break;
  }
}

void write(Writer &w, const FramedContentAuthData &auth, ContentType content_type) {
  w.opaque(auth.signature);
  // Only commits have a confirmation tag. This structure does not know its content type, so
  // callers pass it in, and it must be the same when writing and reading.
  if (content_type == ContentType::commit) w.opaque(auth.confirmation_tag);
}
void read(Reader &r, FramedContentAuthData &auth, ContentType content_type) {
  auth.signature = r.opaque_bytes();
  if (content_type == ContentType::commit) auth.confirmation_tag = r.opaque_bytes();
}

void write(Writer &w, const AuthenticatedContent &a) {
  w.u16(static_cast<std::uint16_t>(a.wire_format));
  write(w, a.content);
  write(w, a.auth, a.content.content_type());
}
void read(Reader &r, AuthenticatedContent &a) {
  a.wire_format = static_cast<WireFormat>(checked(r, r.u16(), 5, true));
  read(r, a.content);
  // The content has to be read first: its type decides whether a confirmation tag follows the
  // signature.
  read(r, a.auth, a.content.content_type());
}

void write(Writer &w, const PublicMessage &m) {
  write(w, m.content);
  write(w, m.auth, m.content.content_type());
  // The membership tag is present for member senders only, and the reader learns the sender from
  // the content it has just read.
  if (m.content.sender.sender_type == SenderType::member) w.opaque(m.membership_tag);
}
void read(Reader &r, PublicMessage &m) {
  read(r, m.content);
  read(r, m.auth, m.content.content_type());
  if (m.content.sender.sender_type == SenderType::member) m.membership_tag = r.opaque_bytes();
}

void write(Writer &w, const PrivateMessage &m) {
  w.opaque(m.group_id);
  w.u64(m.epoch);
  // The content type stands outside the ciphertext, so it is readable before anything is
  // decrypted.
  w.u8(static_cast<std::uint8_t>(m.content_type));
  w.opaque(m.authenticated_data);
  w.opaque(m.encrypted_sender_data);
  w.opaque(m.ciphertext);
}
void read(Reader &r, PrivateMessage &m) {
  m.group_id = r.opaque_bytes();
  m.epoch = r.u64();
  m.content_type = read_content_type(r);
  m.authenticated_data = r.opaque_bytes();
  m.encrypted_sender_data = r.opaque_bytes();
  m.ciphertext = r.opaque_bytes();
}

void write(Writer &w, const GroupInfo &g) {
  // The same body is what group_info_tbs returns for signing; the signature is appended only here.
  write_group_info_body(w, g);
  w.opaque(g.signature);
}
void read(Reader &r, GroupInfo &g) {
  read(r, g.group_context);
  read_all(r, g.extensions);
  g.confirmation_tag = r.opaque_bytes();
  g.signer = r.u32();
  g.signature = r.opaque_bytes();
}

void write(Writer &w, const EncryptedGroupSecrets &e) {
  w.opaque(e.new_member);
  write(w, e.encrypted_group_secrets);
}
void read(Reader &r, EncryptedGroupSecrets &e) {
  e.new_member = r.opaque_bytes();
  read(r, e.encrypted_group_secrets);
}

void write(Writer &w, const Welcome &x) {
  w.u16(x.cipher_suite);
  write_all(w, x.secrets);
  w.opaque(x.encrypted_group_info);
}
void read(Reader &r, Welcome &x) {
  x.cipher_suite = r.u16();
  read_all(r, x.secrets);
  x.encrypted_group_info = r.opaque_bytes();
}

void write(Writer &w, const GroupSecrets &g) {
  w.opaque(g.joiner_secret.span());
  // The path secret is an opaque value and not a structure, so presence and content are written
  // here instead of through write_optional.
  w.presence(g.path_secret.has_value());
  if (g.path_secret) w.opaque(g.path_secret->span());
  write_all(w, g.psks);
}
void read(Reader &r, GroupSecrets &g) {
  // Both secrets are read straight into wiping buffers and do not pass through ordinary Bytes.
  g.joiner_secret = r.opaque_secret();
  if (r.presence()) g.path_secret = r.opaque_secret();
  read_all(r, g.psks);
}

// The encoding contains the joiner secret in the clear, so it is finished into a SecretBuffer,
// which is wiped when it goes.
crypto::SecretBuffer encode_secret(const GroupSecrets &secrets) {
  Writer w;
  write(w, secrets);
  return w.finish_secret();
}

void write(Writer &w, const MlsMessage &m) {
  w.u16(m.version);
  // The wire format follows from the alternative held, so header and body cannot disagree.
  w.u16(static_cast<std::uint16_t>(m.wire_format()));
  std::visit([&](const auto &body) { write(w, body); }, m.message);
}
void read(Reader &r, MlsMessage &m) {
  m.version = r.u16();
  // The version is judged only if it could be read, so input that ends too early is not reported
  // as an unsupported version.
  if (r.ok() && m.version != mls10) r.fail(MlsError::UnsupportedVersion);
  switch (static_cast<WireFormat>(checked(r, r.u16(), 5, true))) {
    case WireFormat::public_message:
      return read(r, m.message.emplace<PublicMessage>());
    case WireFormat::private_message:
      return read(r, m.message.emplace<PrivateMessage>());
    case WireFormat::welcome:
      return read(r, m.message.emplace<Welcome>());
    case WireFormat::group_info:
      return read(r, m.message.emplace<GroupInfo>());
    case WireFormat::key_package:
      return read(r, m.message.emplace<KeyPackage>());
  }
}

void write(Writer &w, const ApplicationIdExtension &x) { w.opaque(x.application_id); }
void read(Reader &r, ApplicationIdExtension &x) { x.application_id = r.opaque_bytes(); }
void write(Writer &w, const RequiredCapabilitiesExtension &x) {
  write_u16s(w, x.extension_types);
  write_u16s(w, x.proposal_types);
  write_u16s(w, x.credential_types);
}
void read(Reader &r, RequiredCapabilitiesExtension &x) {
  read_u16s(r, x.extension_types);
  read_u16s(r, x.proposal_types);
  read_u16s(r, x.credential_types);
}
void write(Writer &w, const ExternalPubExtension &x) { w.opaque(x.external_pub); }
void read(Reader &r, ExternalPubExtension &x) { x.external_pub = r.opaque_bytes(); }
void write(Writer &w, const ExternalSender &x) {
  w.opaque(x.signature_key);
  write(w, x.credential);
}
void read(Reader &r, ExternalSender &x) {
  x.signature_key = r.opaque_bytes();
  read(r, x.credential);
}
// This extension is nothing but a list of senders, so it is handed to the list helpers directly.
void write(Writer &w, const ExternalSendersExtension &x) { write_all(w, x); }
void read(Reader &r, ExternalSendersExtension &x) { read_all(r, x); }

Bytes framed_content_tbs(WireFormat wire_format, const FramedContent &content, ByteView group_context) {
  Writer w;
  // Version and wire format are not part of FramedContent but are signed with it, so a signature
  // made for a public message does not hold for the same content in a private one.
  w.u16(mls10);
  w.u16(static_cast<std::uint16_t>(wire_format));
  write(w, content);
  SenderType type = content.sender.sender_type;
  // Only members and those joining by their own commit sign over the GroupContext; for other
  // senders the argument is ignored. It goes in raw, being already encoded, and a length in front
  // would change the signed bytes.
  if (type == SenderType::member || type == SenderType::new_member_commit) w.raw(group_context);
  return w.finish();
}

Bytes authenticated_content_tbm(ByteView framed_content_tbs, const FramedContentAuthData &auth,
                                ContentType content_type) {
  Writer w(framed_content_tbs.size() + auth.signature.size() + auth.confirmation_tag.size() + 8);
  // The signed bytes are reused unchanged, and the signature and any confirmation tag are added,
  // so the MAC covers those as well.
  w.raw(framed_content_tbs);
  write(w, auth, content_type);
  return w.finish();
}

Bytes leaf_node_tbs(const LeafNode &leaf, ByteView group_id, std::uint32_t leaf_index) {
  Writer w;
  write_leaf_body(w, leaf);
  // Update and commit leaves are bound to one group and one position, so they cannot be moved
  // elsewhere. A key_package leaf is made before its group is known, and both arguments are
  // ignored for it.
  if (leaf.leaf_node_source != LeafNodeSource::key_package) {
    w.opaque(group_id);
    w.u32(leaf_index);
  }
  return w.finish();
}

Bytes key_package_tbs(const KeyPackage &key_package) {
  Writer w;
  write_key_package_body(w, key_package);
  return w.finish();
}

Bytes group_info_tbs(const GroupInfo &group_info) {
  Writer w;
  write_group_info_body(w, group_info);
  return w.finish();
}

// A null leaf stands for a blank one and still counts with its index. A blank leaf 3 gives 01, 00
// 00 00 03, 00: six bytes.
Bytes leaf_node_hash_input(std::uint32_t leaf_index, const LeafNode *leaf) {
  Writer w;
  w.u8(1);
  w.u32(leaf_index);
  w.presence(leaf != nullptr);
  if (leaf) write(w, *leaf);
  return w.finish();
}

// A null parent is a blank node, whose hash still depends on both children. With 32-byte hashes
// that is 02, 00 and two times 33 bytes, 68 in all.
Bytes parent_node_hash_input(const ParentNode *parent, ByteView left_hash, ByteView right_hash) {
  Writer w;
  w.u8(2);
  w.presence(parent != nullptr);
  if (parent) write(w, *parent);
  w.opaque(left_hash);
  w.opaque(right_hash);
  return w.finish();
}

// No tag or presence byte is written here, unlike in the two tree hash inputs. The order of the
// three fields is part of the hash.
Bytes parent_hash_input(ByteView encryption_key, ByteView parent_hash, ByteView original_sibling_tree_hash) {
  Writer w;
  w.opaque(encryption_key);
  w.opaque(parent_hash);
  w.opaque(original_sibling_tree_hash);
  return w.finish();
}

}  // namespace gornbrim::mls
