// Opening the store at start-up, and erasing this device's data when it cannot be opened.
//
// openDatabase: the database file "gornbrim.db" in the application's data folder (the file, and
// so its log, for the user alone: mode 0600, in a folder of mode 0700), its key from
// the key manager (created on the first start), the device zone, then the core's open call. It
// never fails once the path is known: every failure becomes an OpenResult, `unreadable` when the
// data exists but this device has no key that opens it, `other` for anything else (with
// the keyring's part in it, if any, and whether the database file was there). Each
// outcome is logged in one line, never with a secret. The key bytes are wiped as soon as the
// core has them.
//
// eraseAndReopen: after the home-screen widgets are cleared and the key store has answered a
// read (so a keyring that is locked or gone erases nothing), closes the store (closeStore), then
// deletes "-wal", "-shm" and the database, in that order so that a stale log never meets a new database, then the key
// item and its legacy copy, then opens afresh: a new key and an empty store. A file that cannot be deleted or a key
// store that fails ends it with that error, the rest left as it was.
//
// Event-loop thread only.
#pragma once

#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

#include "app/src/core/device_timezone.h"
#include "app/src/core/host_channel.h"
#include "app/src/core/install_marker.h"
#include "app/src/core/secret_store.h"
#include "app/src/core/store_state.h"
#include "app/src/state/future.h"
#include "app/src/state/provider.h"

namespace brimgorn::bootstrap {

enum class OpenFailure { unreadable, other };

// What in the keyring stood in the way of an `other` failure, when the keyring did.
enum class KeyringTrouble {
  none,
  missing,  // no keyring runs: nothing was generated, written or erased
  refused,  // the keyring stayed locked, or its prompt (an unlock, a new keyring's password) was cancelled
  badItem,  // the key's item holds something that is not a key
};

struct OpenResult {
  std::optional<OpenFailure> failure;
  KeyringTrouble keyring = KeyringTrouble::none;
  // The database file was there when the attempt began: only then is there data to erase.
  bool dataExists = false;

  bool opened() const { return !failure; }
  bool operator==(const OpenResult &) const = default;
};

// The result of an attempt that opened the store.
inline constexpr OpenResult kOpened{};

// The data folder is missing and cannot be made, or the platform names none.
class DataFolderError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// <application data folder>/gornbrim.db. Creates the folder (mode 0700) with its missing
// parents; throws DataFolderError when it cannot.
QString dbPath();

// What opening is made of; a new set for every attempt. An empty function takes the platform's
// (PlatformSecretStore, PrefsInstallMarker; this platform has no home-screen widgets, so their
// clearing before an erase always succeeds); no zone takes a DeviceZone of the platform's.
struct OpenParts {
  std::function<std::shared_ptr<SecretStore>()> secretStore;
  std::function<std::shared_ptr<InstallMarker>()> installMarker;
  std::function<state::Future<bool>()> clearWidgets;
  // The device zone the store opens in, recorded there as the one the core has.
  std::shared_ptr<DeviceZone> zone;
  // The state of the container the store opens for, marked opened (and closed before an erase);
  // none when no change stream follows the store.
  std::shared_ptr<StoreState> storeState;
  // The host's hub, for the platform's secret store (its legacy clean-up); none: no clean-up.
  ChannelMessenger *host = nullptr;
};
// The parts the root opens with: its own build gives the platform's with the container's
// deviceZoneProvider, storeStateProvider and hostMessengerProvider; tests override it.
extern const state::Provider<OpenParts> openPartsProvider;

state::Future<OpenResult> openDatabase(OpenParts parts = {});
state::Future<OpenResult> eraseAndReopen(OpenParts parts = {});
// Closes the store in the core on purpose (marked in `storeState`), so that the end of the change
// stream that follows is a normal one; closing with nothing open succeeds.
state::Future<void> closeStore(StoreState &storeState);
// At quit (aboutToQuit): closes a store this process opened and waits on a local event loop, up
// to `limit`, for the core's answer, so that the database file is whole and its log gone before
// the process ends. One log line says how it went; a close that cannot finish loses nothing
// (the next start recovers the log).
void closeStoreAtQuit(StoreState &storeState, std::chrono::milliseconds limit = std::chrono::seconds(30));

}  // namespace brimgorn::bootstrap
