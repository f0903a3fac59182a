// Module app's backup functions: the error conversion the export and import share, and the
// classing of a chosen file through the shipped library.
#include "core/bridge/api/app_backup.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string_view>
#include <vector>

#include "tests/support/bridge_harness.h"
#include "tests/support/temp_dir.h"

namespace gornbrim::api::app {
namespace {

using bridge::BackupKindDto;
using bridge::ErrorCode;
using bridge::FfiError;
using Kind = sync::BackupError::Kind;

// Whole errors are compared, code and text. NotABackup and TooLarge share the code invalid, and
// the three crypto failures share internal, so only the text tells those apart; a reworded message
// fails here too.
TEST(BackupErr, GivesEachCaseItsCodeAndItsText) {
  struct Case {
    sync::BackupError error;
    FfiError expected;
  };
  for (const Case &c : {
           Case{sync::BackupError::of(Kind::WrongPassword),
                FfiError::of(ErrorCode::wrongBackupPassword, "wrong backup password")},
           Case{sync::BackupError::of(Kind::Damaged), FfiError::of(ErrorCode::backupDamaged, "backup file is damaged")},
           Case{sync::BackupError::of(Kind::NeedsNewerApp),
                FfiError::of(ErrorCode::backupUnsupported, "backup file needs a newer app")},
           Case{sync::BackupError::of(Kind::NotABackup), FfiError::of(ErrorCode::invalid, "not a backup file")},
           Case{sync::BackupError::of(Kind::TooLarge), FfiError::of(ErrorCode::invalid, "backup is too large")},
           Case{sync::BackupError::crypto(sync::CryptoError::Rng),
                FfiError::of(ErrorCode::internal, "system random number generator failed")},
           Case{sync::BackupError::crypto(sync::CryptoError::Kdf),
                FfiError::of(ErrorCode::internal, "key derivation failed")},
           Case{sync::BackupError::crypto(sync::CryptoError::Encrypt),
                FfiError::of(ErrorCode::internal, "encryption failed")},
       }) {
    // The expected text names the failing row, since the loop reports the same source line for
    // each.
    SCOPED_TRACE(c.expected.message);
    EXPECT_EQ(backup_err(c.error), c.expected);
  }
}

// 0, 1 and 2 on the wire: encrypted, plainJson, unknown.
TEST(BackupKindCall, ClassesASealedFileAJsonTextAndNothingThroughTheLibrary) {
  // Binary mode keeps the sealed bytes as they are on platforms that would otherwise translate
  // line ends.
  std::ifstream in(testing::source_path("core/sync/testdata/frozen_backup.bin"), std::ios::binary);
  const bridge::Bytes sealed{std::istreambuf_iterator<char>(in), {}};
  // A stream that failed to open reads as no bytes and raises nothing, so a missing data file is
  // caught here and not later as a wrong kind.
  ASSERT_FALSE(sealed.empty());
  constexpr std::string_view json = R"({"format":"gornbrim-backup","version":1,"lists":[],"tasks":[]})";
  struct Case {
    bridge::Bytes file;
    BackupKindDto kind;
    int wire;
  };
  for (const Case &c : {Case{sealed, BackupKindDto::encrypted, 0},
                        Case{bridge::Bytes(json.begin(), json.end()), BackupKindDto::plainJson, 1},
                        Case{{}, BackupKindDto::unknown, 2}}) {
    SCOPED_TRACE(c.wire);
    // The call goes through the library and not straight to backup_kind, so the passage of the
    // argument and the reply is tried as well.
    auto reply = testing::CoreLibrary::shipped().call<bridge::fn::backup_kind>({.file = c.file});
    ASSERT_TRUE(reply.ok()) << reply.describe();
    EXPECT_EQ(reply.value(), c.kind);
    // Renumbering the enum would leave the comparison above passing, because both sides would move
    // together; the plain number pins what goes over the wire.
    EXPECT_EQ(static_cast<int>(reply.value()), c.wire);
  }
}

}  // namespace
}  // namespace gornbrim::api::app
