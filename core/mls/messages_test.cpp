/*
 * Checks the wire codec by round trips, by exact bytes and by the error a refused input gives.
 * Values are built in code, encoded, decoded and compared, and short encodings are spelled out in
 * hex, so a changed field order or length prefix shows up. The last test covers the signed and
 * hashed forms, which are only ever encoded, by comparing their heads, tails and sizes.
 */
#include "core/mls/messages.h"

#include <gtest/gtest.h>

#include "tests/support/hex.h"

namespace gornbrim::mls {
namespace {

using gornbrim::testing::from_hex;

// Leaves confirmed_transcript_hash empty, so encoding the result also exercises a zero-length
// field.
GroupContext context_with(Extensions extensions) {
  GroupContext c;
  c.cipher_suite = 1;
  c.group_id = from_hex("0102");
  c.epoch = 7;
  c.tree_hash = Bytes(32, 0xaa);
  c.extensions = std::move(extensions);
  return c;
}

TEST(Messages, UnknownExtensionsPassThroughAsBytes) {
  // 0xff00 has no constant in extension_type while external_pub has one; both must come back
  // untouched, since the codec does not look inside extension_data.
  GroupContext c = context_with({{0xff00, from_hex("0001020304")}, {extension_type::external_pub, from_hex("0100")}});
  Bytes bytes = encode(c);
  auto back = decode<GroupContext>(bytes);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, c);
  EXPECT_EQ(encode(*back), bytes);
}

TEST(Messages, KnownExtensionsHaveTypedForms) {
  ExternalSendersExtension senders = {{from_hex("aabb"), Credential{BasicCredential{from_hex("6964")}}},
                                      {from_hex("ccdd"), Credential{X509Credential{{from_hex("30"), from_hex("3031")}}}}};
  EXPECT_EQ(decode<ExternalSendersExtension>(encode(senders)).value(), senders);
  RequiredCapabilitiesExtension required{{0xff00}, {7}, {1, 2}};
  EXPECT_EQ(decode<RequiredCapabilitiesExtension>(encode(required)).value(), required);
  // One length byte precedes the data, so the two bytes 01 02 become 02 01 02.
  EXPECT_EQ(encode(ExternalPubExtension{from_hex("0102")}), from_hex("020102"));
  EXPECT_EQ(encode(ApplicationIdExtension{from_hex("61")}), from_hex("0161"));
}

TEST(Messages, RefusesVersionsAndTypesThisBuildDoesNotKnow) {
  struct Case {
    const char *what;
    // A plain function pointer is enough because the lambdas below capture nothing; each drops the
    // decoded value and passes on only the error.
    std::expected<void, MlsError> (*decodes)(const Bytes &);
    std::string_view hex;
    MlsError error;
  };
  auto message = [](const Bytes &b) -> std::expected<void, MlsError> {
    auto m = decode<MlsMessage>(b);
    if (!m) return std::unexpected(m.error());
    return {};
  };
  auto proposal = [](const Bytes &b) -> std::expected<void, MlsError> {
    auto m = decode<Proposal>(b);
    if (!m) return std::unexpected(m.error());
    return {};
  };
  auto credential = [](const Bytes &b) -> std::expected<void, MlsError> {
    auto m = decode<Credential>(b);
    if (!m) return std::unexpected(m.error());
    return {};
  };
  // Type 0 is malformed, while a wire format, proposal or credential type above the known range is
  // unsupported. The content type case is a private message with an empty group id (00), epoch 0
  // in eight bytes, content type 04 and three empty fields; there an unknown number counts as
  // malformed.
  for (const Case &c : std::initializer_list<Case>{
           {"MLS 2.0", message, "00020001", MlsError::UnsupportedVersion},
           {"wire format 6", message, "00010006", MlsError::UnsupportedContent},
           {"wire format 0", message, "00010000", MlsError::Malformed},
           {"proposal type 8", proposal, "000800", MlsError::UnsupportedContent},
           {"proposal type 0", proposal, "000000", MlsError::Malformed},
           {"credential type 3", credential, "000300", MlsError::UnsupportedContent},
           {"content type 4", message, "00010002 00 0000000000000000 04 00 00 00", MlsError::Malformed},
       }) {
    SCOPED_TRACE(c.what);
    auto got = c.decodes(from_hex(c.hex));
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error(), c.error);
  }
  EXPECT_TRUE(is_unsupported(MlsError::UnsupportedContent));
  EXPECT_TRUE(is_malformed(MlsError::BadPadding));
  EXPECT_TRUE(is_refusal(MlsError::OutOfWindow));
}

TEST(Messages, SignedFormsFollowTheirSenders) {
  FramedContent content;
  content.group_id = from_hex("0102");
  content.epoch = 7;
  content.content = Proposal{Remove{3}};
  Bytes context = encode(context_with({}));
  content.sender = {SenderType::member, 1};
  Bytes member = framed_content_tbs(WireFormat::public_message, content, context);
  // Sender type and 32-bit index take the same room for both kinds of sender, so the two sizes can
  // differ only by the group context.
  content.sender = {SenderType::external, 0};
  Bytes external = framed_content_tbs(WireFormat::public_message, content, context);
  // version, wire format, then the content; the group context only for members.
  EXPECT_EQ(Bytes(member.begin(), member.begin() + 4), from_hex("00010001"));
  EXPECT_EQ(Bytes(member.end() - context.size(), member.end()), context);
  EXPECT_EQ(member.size(), external.size() + context.size());

  LeafNode leaf;
  leaf.leaf_node_source = LeafNodeSource::key_package;
  Bytes kp = leaf_node_tbs(leaf, from_hex("0102"), 9);
  leaf.leaf_node_source = LeafNodeSource::update;
  Bytes update = leaf_node_tbs(leaf, from_hex("0102"), 9);
  // 02 0102 is the group id with its length and 00000009 the 32-bit leaf index: seven bytes, at
  // the very end.
  EXPECT_EQ(Bytes(update.end() - 7, update.end()), from_hex("02010200000009"));
  EXPECT_EQ(kp.size(), update.size() - 7 + 16);  // a lifetime instead of group id and index
  // 01 marks a leaf, 00000003 is its index and 00 the absent node. The parent form below starts
  // with 02 and 00, then gives each child hash with its length.
  EXPECT_EQ(leaf_node_hash_input(3, nullptr), from_hex("010000000300"));
  EXPECT_EQ(parent_node_hash_input(nullptr, from_hex("aa"), from_hex("bb")), from_hex("020001aa01bb"));
}

}  // namespace
}  // namespace gornbrim::mls
