// The opened core library and its entry points. Each entry is looked up by name on first use
// and kept; a missing entry fails only when it is first used, with the loader's error.
//
// Thread-safe: entries may be fetched from any thread. Each slot is an atomic that a first use
// fills; threads racing on it look up and store the same address. Neither copied nor moved,
// since callers keep references to it.
#pragma once

#include <QString>

#include <atomic>
#include <cstdint>

#include "bridge/abi.h"
#include "bridge/entry.h"

namespace brimgorn::bridge {

class CoreLibrary {
 public:
  // Opens the library at this path (RTLD_NOW | RTLD_LOCAL); throws LibraryError with the
  // loader's error. Never unloaded: the core's threads live until the process ends.
  static CoreLibrary open(const QString &path);

  CoreLibrary(const CoreLibrary &) = delete;
  CoreLibrary &operator=(const CoreLibrary &) = delete;

  // How it was opened, for error messages.
  const QString &description() const { return _description; }

  GbContentHashFn contentHash() { return entry(_contentHash, "core_content_hash"); }
  GbDispatchAsyncFn dispatchAsync() { return entry(_dispatchAsync, "core_dispatch_async"); }
  GbDispatchSyncFn dispatchSync() { return entry(_dispatchSync, "core_dispatch_sync"); }
  GbBufferNewFn bufferNew() { return entry(_bufferNew, "core_buffer_new"); }
  GbBufferResizeFn bufferResize() { return entry(_bufferResize, "core_buffer_resize"); }
  GbFreeSyncReplyFn freeSyncReply() { return entry(_freeSyncReply, "core_free_sync_reply"); }
  GbSetPostObjectFn setPostObject() { return entry(_setPostObject, "core_set_post_object"); }
  GbInitPortApiFn initPortApi() { return entry(_initPortApi, "core_init_port_api"); }
  GbCreateShutdownCallbackFn createShutdownCallback() {
    return entry(_createShutdownCallback, "core_create_shutdown_callback");
  }

  void *handle() const { return _handle; }

 private:
  CoreLibrary(void *handle, QString description) : _handle(handle), _description(std::move(description)) {}
  void *lookUp(const char *name) const;
  template <class F>
  F entry(std::atomic<F> &slot, const char *name) {
    F found = slot.load(std::memory_order_acquire);
    if (found == nullptr) {
      found = reinterpret_cast<F>(lookUp(name));
      slot.store(found, std::memory_order_release);
    }
    return found;
  }

  void *_handle;
  QString _description;
  std::atomic<GbContentHashFn> _contentHash{nullptr};
  std::atomic<GbDispatchAsyncFn> _dispatchAsync{nullptr};
  std::atomic<GbDispatchSyncFn> _dispatchSync{nullptr};
  std::atomic<GbBufferNewFn> _bufferNew{nullptr};
  std::atomic<GbBufferResizeFn> _bufferResize{nullptr};
  std::atomic<GbFreeSyncReplyFn> _freeSyncReply{nullptr};
  std::atomic<GbSetPostObjectFn> _setPostObject{nullptr};
  std::atomic<GbInitPortApiFn> _initPortApi{nullptr};
  std::atomic<GbCreateShutdownCallbackFn> _createShutdownCallback{nullptr};
};

}  // namespace brimgorn::bridge
