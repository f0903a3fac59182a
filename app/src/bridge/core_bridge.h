// The process's bridge to the core library. init() opens libgornbrim_ffi.so from the program's
// own folder (never from the working directory or the environment), checks that it was built
// from the same description as this side (its content hash), hands the core the port runtime,
// stores the state, and runs the core's start call (init_app). From the stored state on, the
// call wrappers work; before it they throw BridgeStateError and send nothing.
//
//   CoreBridge::shared().init().then([] { ... app::openStore(...) ... });
#pragma once

#include <QString>

#include <memory>

#include "app/src/state/future.h"
#include "bridge_client/api.h"

namespace brimgorn::bridge {

class CoreBridge {
 public:
  // The one bridge the call wrappers use.
  static CoreBridge &shared();

  CoreBridge();
  ~CoreBridge();
  CoreBridge(const CoreBridge &) = delete;
  CoreBridge &operator=(const CoreBridge &) = delete;

  // Settles once init_app has replied. Fails with LibraryError (not found, not loadable),
  // BridgeStateError (hash differs, or a second init; the state is then left as it was),
  // std::invalid_argument (an entry needed for start-up is missing), or init_app's failure.
  state::Future<void> init();
  // The same with the library at `path` (tests, and hosts that ship it elsewhere).
  state::Future<void> init(const QString &path);

  bool isInitialised() const { return _state != nullptr; }
  // Throws BridgeStateError before init has stored the state.
  CoreBridgeApi &api();
  CoreLibrary &library();

  // <folder of the running program>/libgornbrim_ffi.so
  static QString libraryBesideProgram();

 private:
  struct State;
  std::unique_ptr<State> _state;
};

}  // namespace brimgorn::bridge
