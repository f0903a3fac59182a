// Devices of one account editing the same records and syncing in random order through the sync
// server converge on the model of every write; faults at random points fail their run with
// their own error and lose nothing; nothing readable leaves a device.
#include <gtest/gtest.h>

#include <sodium.h>

#include <cctype>

#include "core/sync/keys/kdf.h"
#include "core/sync/run/engine_test_support.h"

namespace gornbrim {
namespace {

using namespace gornbrim::testing;
using namespace gornbrim::testing::engine_support;

TEST(SyncConvergence, TwoAndThreeDevicesConvergeOnEveryWriteFieldForFieldAndStampForStamp) {
  struct Case {
    std::size_t devices;
    int steps;
    std::uint64_t seed;
  };
  for (const Case &c : {Case{2, 150, 2026}, Case{3, 200, 1217}}) {
    SCOPED_TRACE("devices " + std::to_string(c.devices) + ", seed " + std::to_string(c.seed));
    Fleet fleet(c.devices, c.seed);
    for (int i = 0; i < c.steps; ++i) fleet.step(0);
    // Devices are compared only after settling; before that, one may still hold edits that the
    // others have not pulled.
    fleet.settle();
    expect_converged(fleet.all(), fleet.model());
    // These two floors keep the comparison from passing on a run that tested little: with no
    // conflict, no push would have met another device's write.
    EXPECT_GT(fleet.model().records().size(), 20u);
    EXPECT_GT(fleet.conflicts(), 0u) << "the same records were edited on several devices";
  }
}

TEST(SyncConvergence, FaultsAtRandomPointsFailTheirRunWithTheirOwnErrorAndLoseNothing) {
  const std::uint64_t seed = 4242;
  SCOPED_TRACE("seed " + std::to_string(seed));
  Fleet fleet(3, seed);
  for (int i = 0; i < 250; ++i) fleet.step(0.5);
  fleet.settle();
  expect_converged(fleet.all(), fleet.model());
  // Proves that the faults struck: convergence after ten or fewer failed runs does not count.
  EXPECT_GT(fleet.failures(), 10u);
}

// Hex in both cases and base64 with and without padding, as a key could be written out.
std::vector<std::string> written_forms(std::span<const std::uint8_t> key) {
  // sodium_bin2hex also writes a terminating NUL, so a 32-byte key needs 65 characters, and
  // pop_back leaves 64. With the NUL kept, a search would miss a key written out in plain text.
  std::string hex(key.size() * 2 + 1, '\0');
  sodium_bin2hex(hex.data(), hex.size(), key.data(), key.size());
  hex.pop_back();
  std::string upper = hex;
  for (char &c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  auto base64 = [&](int variant) {
    // The encoded length counts the NUL too: for 32 bytes, 45 with padding and 44 without, leaving
    // 44 and 43 characters after pop_back.
    std::string out(sodium_base64_encoded_len(key.size(), variant), '\0');
    sodium_bin2base64(out.data(), out.size(), key.data(), key.size(), variant);
    out.pop_back();
    return out;
  };
  return {hex, upper, base64(sodium_base64_VARIANT_ORIGINAL), base64(sodium_base64_VARIANT_URLSAFE_NO_PADDING)};
}

TEST(SyncPrivacy, NoTitleNoteOrKeyLeavesADeviceReadable) {
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  // Built after the capture starts, so that output from setting up the devices is searched as
  // well.
  Fleet fleet(2, 99);
  for (int i = 0; i < 120; ++i) fleet.step(0.2);
  fleet.settle();
  std::string log = ::testing::internal::GetCapturedStdout() + ::testing::internal::GetCapturedStderr();

  std::vector<std::string> keys;
  auto master_bytes = test_master_key();
  // Taken before from_bytes gets the array, so the forms do not depend on what that call leaves in
  // it.
  for (auto &form : written_forms(master_bytes)) keys.push_back(form);
  sync::MasterKey master = sync::MasterKey::from_bytes(master_bytes);
  for (auto &form : written_forms(sync::kdf::derive_settings_key(master).bytes())) keys.push_back(form);
  const auto list_keys = store::list_keys(*fleet.device(0)).value();
  ASSERT_GT(list_keys.size(), 1u);
  for (const ListKey &key : list_keys) {
    for (auto &form : written_forms(key.key.bytes())) keys.push_back(form);
  }

  const auto requests = fleet.server.requests();
  // Stops here if there was little traffic, since the searches below would pass on an empty list.
  ASSERT_GT(requests.size(), 50u);
  for (const auto &request : requests) {
    const std::string &body = request.body;
    EXPECT_EQ(body.find(private_marker), std::string::npos) << "a request carried a title or note";
    for (const std::string &key : keys) EXPECT_EQ(body.find(key), std::string::npos) << "a request carried a key";
  }
  // A request carries its blob as encoded text, where a readable title would not match the marker;
  // the server's records hold the raw bytes, so they are searched too.
  for (const auto &record : fleet.server.records(vault_of(fleet.device(0)))) {
    EXPECT_FALSE(record.blob.contains(private_marker));
  }
  for (const std::string &key : keys) EXPECT_EQ(log.find(key), std::string::npos) << "the log holds a key";
}

}  // namespace
}  // namespace gornbrim
