/*
 * Exercises the strict decoder and the writer from three sides: varint forms against a table of
 * hex strings, small hand-made structures that are valid or carry one defect, and stored message
 * vectors shortened or lengthened by a byte. A replaced global operator new records the largest
 * request in an atomic, which the length test resets before decoding and reads afterwards. Most
 * rules are checked through decode<T> on real message types, the varint ones on Reader and Writer
 * directly.
 */
#include "core/mls/tls_codec.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <new>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "core/mls/messages.h"
#include "tests/support/hex.h"
#include "tests/support/temp_dir.h"

// The largest block this program asks for, to prove that an announced length never reserves
// memory for bytes that are absent.
namespace {
// Constant-initialized, so allocations made while other globals are still being constructed can
// already use it.
std::atomic<std::size_t> largest_allocation{0};
}
void *operator new(std::size_t size) {
  std::size_t seen = largest_allocation.load();
  // A failed exchange reloads seen, so the loop also ends when another thread has just recorded a
  // size at least as large.
  while (size > seen && !largest_allocation.compare_exchange_weak(seen, size)) {
  }
  // malloc(0) may return null, which would look like exhaustion here, so a request for zero bytes
  // asks for one.
  if (void *p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
// Replaced together with operator new: memory that came from malloc has to go back through free,
// in the sized form below as well.
void operator delete(void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }

namespace gornbrim::mls {
namespace {

using gornbrim::testing::from_hex;

// Reads the hex as one lone varint. A failed read gives zero, so finish() is what tells "00", the
// value 0, from the empty string, which gives nullopt; it also refuses leftover bytes.
std::optional<std::uint32_t> varint_of(std::string_view hex) {
  Bytes bytes = from_hex(hex);
  Reader r(bytes);
  std::uint32_t n = r.varint();
  if (!r.finish()) return std::nullopt;
  return n;
}

TEST(Varint, ReadsTheShortestFormsAndRefusesAllOthers) {
  struct Case {
    std::string_view hex;
    std::optional<std::uint32_t> value;
  };
  // The top two bits of the first byte choose the size and the rest is the value: 7bbd starts with
  // 01, so it takes two bytes and leaves 3bbd, which is 15293. The pairs 3f/4040 and 7fff/80004000
  // sit on both sides of the points where the form grows.
  for (const Case &c : std::initializer_list<Case>{
           {"9d7f3e7d", 494878333},
           {"7bbd", 15293},
           {"25", 37},
           {"00", 0},
           {"3f", 63},
           {"4040", 64},
           {"7fff", 16383},
           {"80004000", 16384},
           {"bfffffff", (1u << 30) - 1},
           {"4025", {}},      // 37 in two bytes
           {"80000025", {}},  // 37 in four bytes
           {"80003fff", {}},  // 16383 in four bytes
           {"c000000000000025", {}},  // the prefix 11 (QUIC's 8-byte form) is not MLS
           {"c0", {}},
           {"40", {}},  // cut short
           {"9d7f3e", {}},
           {"", {}},
       }) {
    SCOPED_TRACE(c.hex);
    EXPECT_EQ(varint_of(c.hex), c.value);
  }
}

TEST(Varint, WritesTheShortestFormAndRefusesLengthsPastTheLimit) {
  // The values straddle the size steps: up to 63 takes one byte, up to 16383 two, and the rest
  // four. Comparing with varint_size keeps the announced size and the written size in agreement.
  for (std::uint32_t n : {0u, 37u, 63u, 64u, 15293u, 16383u, 16384u, 494878333u, (1u << 30) - 1}) {
    SCOPED_TRACE(n);
    Writer w;
    w.varint(n);
    Bytes bytes = w.finish();
    EXPECT_EQ(bytes.size(), varint_size(n));
    Reader r(bytes);
    EXPECT_EQ(r.varint(), n);
    EXPECT_TRUE(r.finish());
  }
  Writer w;
  EXPECT_THROW(w.varint(1u << 30), std::length_error);
}

TEST(Reader, RefusesLengthsPastTheBytesLeftWithoutReservingForThem) {
  // An opaque<V> that announces 2^30 - 1 bytes, followed by ten.
  Bytes bytes = from_hex("bfffffff00112233445566778899");
  // Reset after the input is built, so the maximum covers the decoding below and little else.
  largest_allocation = 0;
  auto remove = decode<ExternalInit>(bytes);
  EXPECT_EQ(remove.error(), MlsError::Malformed);
  auto tree = decode<RatchetTree>(bytes);
  EXPECT_EQ(tree.error(), MlsError::Malformed);
  // The leading 0001 fills the u16 ahead of the first vector, so the oversized length is met
  // inside the structure and not at its first byte.
  auto welcome = decode<Welcome>(from_hex("0001bfffffff00112233445566778899"));
  EXPECT_EQ(welcome.error(), MlsError::Malformed);
  // Reserving for the announced length would ask for nearly 1 GiB, far past this bound, while the
  // inputs themselves are 14 and 16 bytes long.
  EXPECT_LT(largest_allocation.load(), std::size_t{4096});
}

TEST(Reader, RefusesBadPresenceBytesOverrunningElementsAndTrailingBytes) {
  // These lambdas capture nothing, so they convert to the plain function pointers that Case holds.
  auto commit = [](const Bytes &b) { return decode<Commit>(b).has_value(); };
  auto capabilities = [](const Bytes &b) { return decode<Capabilities>(b).has_value(); };
  auto remove = [](const Bytes &b) { return decode<Remove>(b).has_value(); };
  auto tree = [](const Bytes &b) { return decode<RatchetTree>(b).has_value(); };
  struct Case {
    const char *what;
    bool (*decodes)(const Bytes &);
    std::string_view hex;
    bool accepted;
  };
  // Traces of the vector cases: 04 announces four bytes, read as the u16 values 1 and 2, while 03
  // leaves a single byte for the second u16. In the trees 02 announces two bytes: 0000 is two
  // absent nodes, but 0101 says a node is present and runs out after its type byte.
  for (const Case &c : std::initializer_list<Case>{
           {"a commit without path", commit, "0000", true},
           {"presence byte 2", commit, "0002", false},
           {"two versions", capabilities, "0400010002 00 00 00 00", true},
           {"a u16 overrunning its vector", capabilities, "030001 00 00 00 00", false},
           {"remove", remove, "00000005", true},
           {"a trailing byte", remove, "0000000500", false},
           {"a tree of two blanks", tree, "020000", true},
           {"a node overrunning the tree", tree, "020101", false},
       }) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.decodes(from_hex(c.hex)), c.accepted);
  }
}

// The first entry of the messages vectors, each field with its type.
struct Field {
  const char *name;
  bool (*decodes)(const Bytes &);
};
// Gives decoders of different types one signature, so a single table can hold them.
template <class T>
bool decodes_as(const Bytes &b) {
  return decode<T>(b).has_value();
}
const Field message_fields[] = {
    {"mls_welcome", decodes_as<MlsMessage>},
    {"mls_group_info", decodes_as<MlsMessage>},
    {"mls_key_package", decodes_as<MlsMessage>},
    {"ratchet_tree", decodes_as<RatchetTree>},
    {"group_secrets", decodes_as<GroupSecrets>},
    {"add_proposal", decodes_as<Add>},
    {"update_proposal", decodes_as<Update>},
    {"remove_proposal", decodes_as<Remove>},
    {"pre_shared_key_proposal", decodes_as<PreSharedKey>},
    {"re_init_proposal", decodes_as<ReInit>},
    {"external_init_proposal", decodes_as<ExternalInit>},
    {"group_context_extensions_proposal", decodes_as<GroupContextExtensions>},
    {"commit", decodes_as<Commit>},
    {"public_message_application", decodes_as<MlsMessage>},
    {"public_message_proposal", decodes_as<MlsMessage>},
    {"public_message_commit", decodes_as<MlsMessage>},
    {"private_message", decodes_as<MlsMessage>},
};

TEST(Messages, EveryMessageCutByOneByteOrGivenOneMoreIsRefused) {
  std::ifstream in(gornbrim::testing::source_path("core/mls/testdata/vectors/messages.json"));
  ASSERT_TRUE(in);
  nlohmann::json doc = nlohmann::json::parse(in);
  for (std::size_t entry = 0; entry < doc.size(); ++entry) {
    for (const Field &f : message_fields) {
      SCOPED_TRACE(std::string(f.name) + " of entry " + std::to_string(entry));
      Bytes bytes = from_hex(doc[entry][f.name].get<std::string>());
      // Checked first, because refusing the altered copies shows nothing unless the untouched
      // bytes decode.
      ASSERT_TRUE(f.decodes(bytes));
      Bytes cut(bytes.begin(), bytes.end() - 1);
      EXPECT_FALSE(f.decodes(cut));
      Bytes longer = bytes;
      longer.push_back(0);
      EXPECT_FALSE(f.decodes(longer));
    }
  }
}

}  // namespace
}  // namespace gornbrim::mls
