// Module app's side of backup files: classing a chosen file (backup_kind, in the generated
// api.h) and the one conversion of a container error into the bridge's error, which the
// export and the import share. Pure functions, any thread.
#pragma once

#include "core/bridge/error.h"
#include "core/sync/keys/backup.h"

namespace gornbrim::api::app {

// The error's text, with wrongBackupPassword, backupDamaged or backupUnsupported for those three
// cases, invalid for NotABackup and TooLarge, internal for Crypto.
bridge::FfiError backup_err(const sync::BackupError &e);

}  // namespace gornbrim::api::app
