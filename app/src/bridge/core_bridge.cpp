/*
 * Opens the core library, checks it against this side and keeps the objects that calls go through.
 * init builds a State locally, compares content hashes, connects the port runtime, and only then
 * stores the State and starts the core. Failures on the way come back as failed futures, while api
 * and library throw when no State is stored.
 */
#include "app/src/bridge/core_bridge.h"

#include <fmt/format.h>

#include <filesystem>
#include <set>
#include <stdexcept>

#include "app/src/bridge/ports.h"

namespace brimgorn::bridge {

// The order of the members matters: calls is built from library and api from calls, and
// destruction runs in reverse.
struct CoreBridge::State {
  explicit State(const QString &path) : library(CoreLibrary::open(path)), calls(library), api(calls) {}
  CoreLibrary library;
  CallHandler calls;
  CoreBridgeApi api;
};

namespace {

// Entries whose absence means the file is not the core library at all.
template <class F>
F required(F (CoreLibrary::*entry)(), CoreLibrary &library) {
  // Turns a failed lookup into std::invalid_argument, adding which library was opened.
  try {
    return (library.*entry)();
  } catch (const LibraryError &e) {
    throw std::invalid_argument(fmt::format("{}; the core library is likely not loaded correctly ({})", e.what(),
                                            library.description().toStdString()));
  }
}

}  // namespace

CoreBridge &CoreBridge::shared() {
  static auto *bridge = new CoreBridge;  // never destroyed: replies may still come at exit
  return *bridge;
}

CoreBridge::CoreBridge() = default;
CoreBridge::~CoreBridge() = default;

QString CoreBridge::libraryBesideProgram() {
  std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe");
  return QString::fromStdString((program.parent_path() / "libgornbrim_ffi.so").string());
}

state::Future<void> CoreBridge::init() {
  QString path;
  try {
    path = libraryBesideProgram();
  } catch (...) {
    return state::Future<void>::failed(std::current_exception());
  }
  return init(path);
}

state::Future<void> CoreBridge::init(const QString &path) {
  if (_state != nullptr) {
    return state::Future<void>::failed(
        std::make_exception_ptr(BridgeStateError("the bridge is already initialised; it must not be initialised twice")));
  }
  try {
    // Held locally until every check has passed, so a failure leaves _state null and init can be
    // tried again.
    auto state = std::make_unique<State>(path);
    CoreLibrary &library = state->library;

    // Compared before any port function is handed over, so a mismatched core never receives one.
    std::int32_t core = required(&CoreLibrary::contentHash, library)();
    if (core != content_hash) {
      throw BridgeStateError(fmt::format(
          "the bridge's content hash differs: interface layer {}, core library {}; the two sides are out of sync "
          "and must be rebuilt together (an equal hash does not prove that nothing changed)",
          content_hash, core));
    }

    PortRuntime &runtime = PortRuntime::instance();
    required(&CoreLibrary::setPostObject, library)(PortRuntime::postFunction());
    library.initPortApi()(PortRuntime::portApi());
    // Static, so shared by all CoreBridge objects; insert reports false for a handle already seen,
    // and the callback is not registered again.
    static std::set<void *> attached;  // one shutdown callback per library and process
    if (attached.insert(library.handle()).second) {
      runtime.atShutdown(library.createShutdownCallback()());
    }

    // Stored before initApp runs, so if that call fails the bridge still counts as initialised and
    // a second init is refused.
    _state = std::move(state);
  } catch (...) {
    return state::Future<void>::failed(std::current_exception());
  }
  return _state->api.initApp();
}

CoreBridgeApi &CoreBridge::api() {
  if (_state == nullptr) {
    throw BridgeStateError(
        "the bridge has not been initialised: await CoreBridge::init before any call to the core");
  }
  return _state->api;
}

CoreLibrary &CoreBridge::library() {
  // Called only for its check, which throws while _state is null.
  api();
  return _state->library;
}

}  // namespace brimgorn::bridge
