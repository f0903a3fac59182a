// Module app: backup files.
#include "core/bridge/api/app_backup.h"

#include <string>

#include "bridge_core/api.h"

namespace gornbrim::api::app {
namespace {

using bridge::ErrorCode;
using Kind = sync::BackupError::Kind;

// The switch has no default label, so a compiler that warns about unhandled enumerators will point
// here when Kind gains a value. The return after it answers for a number outside the enumerators.
ErrorCode code_of(Kind kind) {
  switch (kind) {
    case Kind::WrongPassword:
      return ErrorCode::wrongBackupPassword;
    case Kind::Damaged:
      return ErrorCode::backupDamaged;
    case Kind::NeedsNewerApp:
      return ErrorCode::backupUnsupported;
    case Kind::NotABackup:
    case Kind::TooLarge:
      return ErrorCode::invalid;
    case Kind::Crypto:
      return ErrorCode::internal;
  }
  return ErrorCode::internal;
}

}  // namespace

bridge::FfiError backup_err(const sync::BackupError &e) {
  return bridge::FfiError::of(code_of(e.kind()), std::string(sync::message(e)));
}

// A file that is neither form gets the answer unknown and not an error, and the test expects the
// same for an empty file.
bridge::BackupKindDto backup_kind(bridge::Bytes file) {
  switch (sync::backup::kind(file)) {
    case sync::BackupFileKind::Encrypted:
      return bridge::BackupKindDto::encrypted;
    case sync::BackupFileKind::PlainJson:
      return bridge::BackupKindDto::plainJson;
    case sync::BackupFileKind::Unknown:
      return bridge::BackupKindDto::unknown;
  }
  // Reached only by a value outside the enumerators.
  return bridge::BackupKindDto::unknown;
}

}  // namespace gornbrim::api::app
