/*
 * Checks the wrapper against libargon2 called directly. The direct call is first shown to
 * reproduce the RFC's vector, which makes it a yardstick for hash on both the one-lane and the
 * many-lane path. The last test covers parameters that must be refused.
 */
#include "core/crypto/argon2id.h"

#include <argon2.h>
#include <gtest/gtest.h>

#include <vector>

#include "core/crypto/test_vectors.h"

namespace gornbrim::crypto::argon2id {
namespace {

using Bytes = std::vector<std::uint8_t>;

// libargon2 itself, called directly: the reference the wrapper is held to.
Bytes reference_hash(const Bytes &password, const Bytes &salt, const Bytes &secret, const Bytes &ad, Params params,
                     std::size_t length) {
  // Copies, because argon2_context holds non-const pointers and the arguments are const.
  Bytes out(length), pwd = password, s = salt, k = secret, a = ad;
  argon2_context context{};
  context.out = out.data();
  context.outlen = static_cast<std::uint32_t>(out.size());
  context.pwd = pwd.data();
  context.pwdlen = static_cast<std::uint32_t>(pwd.size());
  context.salt = s.data();
  context.saltlen = static_cast<std::uint32_t>(s.size());
  context.secret = k.empty() ? nullptr : k.data();
  context.secretlen = static_cast<std::uint32_t>(k.size());
  context.ad = a.empty() ? nullptr : a.data();
  context.adlen = static_cast<std::uint32_t>(a.size());
  context.t_cost = params.t;
  context.m_cost = params.m_kib;
  context.lanes = params.p;
  // One thread per lane, without the wrapper's cap of four. The 5-lane case below thus uses 5
  // threads here and 4 in the wrapper, and must still give the same bytes.
  context.threads = params.p;
  context.version = ARGON2_VERSION_13;
  EXPECT_EQ(argon2_ctx(&context, Argon2_id), ARGON2_OK);
  return out;
}

Bytes wrapped_hash(const Bytes &password, const Bytes &salt, Params params) {
  Bytes out(32);
  EXPECT_TRUE(hash(out, password, std::span<const std::uint8_t, salt_size>(salt.data(), salt_size), params));
  return out;
}

TEST(Argon2id, LibargonGivesRfc9106Section53WithItsSecretAndAssociatedData) {
  // This vector has a secret and associated data, which hash has no way to accept, so only the
  // reference is held to it.
  auto c = testing::read_vectors("argon2id-rfc9106-5.3.txt").at(0);
  Params params{static_cast<std::uint32_t>(std::stoul(c.text("memory_kib"))),
                static_cast<std::uint32_t>(std::stoul(c.text("iterations"))),
                static_cast<std::uint32_t>(std::stoul(c.text("parallelism")))};
  EXPECT_EQ(reference_hash(c.bytes("password"), c.bytes("salt"), c.bytes("secret"), c.bytes("associated_data"),
                           params, std::stoul(c.text("tag_length"))),
            c.bytes("tag"));
}

TEST(Argon2id, OneLaneOnLibsodiumAndSeveralOnLibargonGiveTheReferenceResult) {
  Bytes password = {'c', 'o', 'r', 'r', 'e', 'c', 't', ' ', 'h', 'o', 'r', 's', 'e'};
  Bytes salt(16);
  for (std::size_t i = 0; i < salt.size(); ++i) salt[i] = static_cast<std::uint8_t>(0xF0 + i);
  // Each set reads memory in KiB, passes, lanes. The first three take the libsodium path and the
  // others libargon2; 8/1/1 is the least memory allowed, and 80/1/5 has more lanes than
  // max_threads.
  for (Params params : {Params{8, 1, 1}, Params{256, 3, 1}, Params{1024, 2, 1}, Params{64, 3, 2},
                        Params{1024, 3, 4}, Params{80, 1, 5}}) {
    SCOPED_TRACE(::testing::Message() << params.m_kib << "/" << params.t << "/" << params.p);
    EXPECT_EQ(wrapped_hash(password, salt, params), reference_hash(password, salt, {}, {}, params, 32));
  }
  // The empty password goes through the substitute pointer in one_lane and must not hash like the
  // other one.
  EXPECT_NE(wrapped_hash(password, salt, {256, 3, 1}), wrapped_hash({}, salt, {256, 3, 1}));
}

TEST(Argon2id, RefusesParametersOutsideArgon2sLimits) {
  Bytes salt(16), out(32);
  std::span<const std::uint8_t, salt_size> s(salt.data(), salt_size);
  // Each set breaks one limit or more: no passes, no lanes, 7 KiB where 8 is the least, 15 KiB
  // where two lanes need 16, and 2^24 lanes, one too many. The last asks for the largest m_kib so
  // that memory is not the reason it is refused.
  for (Params params : {Params{8, 0, 1}, Params{8, 1, 0}, Params{7, 1, 1}, Params{15, 1, 2},
                        Params{0xFFFFFFFF, 1, 0x1000000}}) {
    SCOPED_TRACE(::testing::Message() << params.m_kib << "/" << params.t << "/" << params.p);
    auto refused = hash(out, {}, s, params);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), Argon2Error::BadParams);
  }
  // One byte under the minimum, with parameters that are otherwise valid, so only the length can
  // cause the refusal.
  Bytes short_out(15);
  EXPECT_FALSE(hash(short_out, {}, s, {8, 1, 1}).has_value());
}

}  // namespace
}  // namespace gornbrim::crypto::argon2id
