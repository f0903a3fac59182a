/*
 * Checks that a secret tree gives a sender and its receivers the same ratchet keys, and that a
 * receiver gets each generation once and only inside its window. Both ends are separate trees
 * built from one fixed secret. The tests use take_key where finding and using a key is one step,
 * and key_for followed by consume where the gap between the two matters. The rest covers refused
 * construction, the stored form and the wiping of key buffers.
 */
#include "core/mls/secret_tree.h"

#include <gtest/gtest.h>

#include "core/mls/key_schedule.h"
#include "tests/support/hex.h"
#include "tests/support/wipe_recorder.h"

namespace gornbrim::mls {
namespace {

using gornbrim::testing::from_hex;

const Bytes encryption_secret = from_hex("d6951721fe536bad259daa6eeb906e7ae5ff114de051f4439dff22710845ed19");

// Has 4 leaves, numbered 0 to 3, and the same secret on each call, so two calls give independent
// trees whose keys agree.
SecretTree tree(RatchetWindow window = {}) {
  return SecretTree::make(CipherSuite::standard(), encryption_secret, 4, window).value();
}

Bytes key_of(const RatchetKey &k) { return Bytes(k.key.span().begin(), k.key.span().end()); }

TEST(SecretTree, ASendersKeysAreTheKeysItsReceiversFindAndEachIsUsedOnce) {
  SecretTree sender = tree(), receiver = tree();
  std::vector<Bytes> sent;
  // Each call moves leaf 2's application ratchet on by one, so sent[g] is the key of generation g.
  for (int i = 0; i < 4; ++i) sent.push_back(key_of(sender.next_key(2, RatchetType::application).value()));
  EXPECT_NE(sent[0], sent[1]);
  // The handshake ratchet and other leaves are apart.
  EXPECT_NE(key_of(sender.next_key(2, RatchetType::handshake).value()), sent[0]);
  EXPECT_NE(key_of(sender.next_key(3, RatchetType::application).value()), sent[0]);

  // Taking 1 first moves the ratchet past 0, and taking 3 moves it past 2, so 0 and 2 must come
  // from kept skipped keys.
  for (std::uint32_t g : {1u, 0u, 3u, 2u}) {  // out of order, within the tolerance
    SCOPED_TRACE(g);
    EXPECT_EQ(key_of(receiver.take_key(2, RatchetType::application, g).value()), sent[g]);
    EXPECT_EQ(receiver.take_key(2, RatchetType::application, g).error(), MlsError::KeyUsed);
  }
}

TEST(SecretTree, RefusesGenerationsOutsideTheWindow) {
  SecretTree receiver = tree({.out_of_order_tolerance = 2, .maximum_forward_distance = 10});
  // The ratchet starts at generation 0, so 10 is the furthest a forward distance of 10 allows and
  // 11 is one too many.
  EXPECT_EQ(receiver.take_key(0, RatchetType::handshake, 11).error(), MlsError::OutOfWindow);
  EXPECT_TRUE(receiver.take_key(0, RatchetType::handshake, 10).has_value());
  EXPECT_EQ(receiver.take_key(0, RatchetType::handshake, 7).error(), MlsError::OutOfWindow);  // 3 behind
  EXPECT_TRUE(receiver.take_key(0, RatchetType::handshake, 8).has_value());
  EXPECT_TRUE(receiver.take_key(0, RatchetType::handshake, 9).has_value());
  // After 10 was taken the next generation is 11, so the limit has moved to 11 + 10 = 21.
  EXPECT_EQ(receiver.take_key(0, RatchetType::handshake, 22).error(), MlsError::OutOfWindow);
  EXPECT_TRUE(receiver.take_key(0, RatchetType::handshake, 21).has_value());
  EXPECT_EQ(receiver.take_key(4, RatchetType::handshake, 0).error(), MlsError::UnknownSender);
}

TEST(SecretTree, FindingAKeyChangesNothingUntilItIsConsumed) {
  SecretTree receiver = tree();
  auto later = receiver.key_for(1, RatchetType::application, 5).value();
  Bytes expected = key_of(later.key());
  // Not consumed: the same generation is found again, and the earlier ones are still there.
  EXPECT_EQ(key_of(receiver.key_for(1, RatchetType::application, 5).value().key()), expected);
  EXPECT_TRUE(receiver.key_for(1, RatchetType::application, 0).has_value());
  ASSERT_TRUE(receiver.consume(std::move(later)).has_value());
  EXPECT_EQ(receiver.key_for(1, RatchetType::application, 5).error(), MlsError::KeyUsed);
  EXPECT_TRUE(receiver.take_key(1, RatchetType::application, 0).has_value());  // kept as skipped
  // A key found before the ratchet moved on cannot be consumed any more.
  auto stale = receiver.key_for(1, RatchetType::application, 6).value();
  ASSERT_TRUE(receiver.take_key(1, RatchetType::application, 7).has_value());
  // Taking 7 moved the ratchet past 6, so the earlier find is refused although 6 itself was never
  // consumed.
  EXPECT_EQ(receiver.consume(std::move(stale)).error(), MlsError::KeyUsed);
}

TEST(SecretTree, ARejectedSizeOrSecretIsRefused) {
  CipherSuite standard = CipherSuite::standard();
  EXPECT_EQ(SecretTree::make(standard, encryption_secret, 0).error(), MlsError::BadLength);
  // One byte, where the suite's secrets are 32.
  EXPECT_EQ(SecretTree::make(standard, from_hex("00"), 2).error(), MlsError::BadLength);
}

TEST(SecretTree, AStoredTreeReadsBackOnlyWithinItsLeafBound) {
  Writer w;
  tree().write(w);
  const Bytes stored = w.finish();
  auto read = [&](const Bytes &bytes, std::uint32_t max_leaves) {
    Reader r(bytes);
    return SecretTree::read(r, CipherSuite::standard(), max_leaves);
  };
  auto back = read(stored, 4);
  ASSERT_TRUE(back);
  Writer again;
  back->write(again);
  EXPECT_EQ(again.finish(), stored);
  EXPECT_EQ(read(stored, 2).error(), MlsError::Malformed);

  // A leaf count beyond the bound is refused before room is made for its nodes.
  Bytes huge = stored;
  // Relies on the stored form opening with the leaf count as four bytes, high byte first; a change
  // of layout must change these offsets.
  huge[0] = 0x01;  // 2^24 leaves
  huge[1] = huge[2] = huge[3] = 0x00;
  EXPECT_EQ(read(huge, 4).error(), MlsError::Malformed);
}

TEST(SecretTree, ADroppedTreeAndEpochLeaveEveryKeyBufferZeroed) {
  CipherSuite standard = CipherSuite::standard();
  // Declared outside the inner scope so that it outlives the tree and the epoch and sees their
  // buffers released.
  gornbrim::testing::WipeRecorder recorder;
  {
    SecretTree t = tree();
    t.next_key(0, RatchetType::application).value();
    t.take_key(3, RatchetType::handshake, 4).value();  // keeps skipped keys
    auto epoch = KeyScheduleEpoch::from_init_secret(standard, Bytes(32, 1), Bytes(32, 2), {}, from_hex("0001")).value();
    epoch.export_secret("label", {}, 16).value();
  }
  // The counts are lower bounds, so additional temporaries of the same size do not break the test.
  EXPECT_GE(recorder.count(16), 5u);  // AEAD keys
  EXPECT_GE(recorder.count(12), 5u);  // nonces
  EXPECT_GE(recorder.count(32), 11u);  // the epoch's secrets and the tree's
  EXPECT_TRUE(recorder.all_zeroed());
}

}  // namespace
}  // namespace gornbrim::mls
