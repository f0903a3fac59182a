// The opened core library and its entry points. Each entry is looked up by name on first use
// and kept; a missing entry fails only when it is first used, with the loader's error.
#pragma once

#include <QString>

#include <cstdint>
#include <mutex>

#include "core/bridge/abi.h"
#include "core/bridge/entry.h"

namespace brimgorn::bridge {

class CoreLibrary {
 public:
  // Opens the library at this path (RTLD_NOW | RTLD_LOCAL); throws LibraryError with the
  // loader's error. Never unloaded: the core's threads live until the process ends.
  static CoreLibrary open(const QString &path);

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
  F entry(F &slot, const char *name) {
    if (slot == nullptr) slot = reinterpret_cast<F>(lookUp(name));
    return slot;
  }

  void *_handle;
  QString _description;
  GbContentHashFn _contentHash = nullptr;
  GbDispatchAsyncFn _dispatchAsync = nullptr;
  GbDispatchSyncFn _dispatchSync = nullptr;
  GbBufferNewFn _bufferNew = nullptr;
  GbBufferResizeFn _bufferResize = nullptr;
  GbFreeSyncReplyFn _freeSyncReply = nullptr;
  GbSetPostObjectFn _setPostObject = nullptr;
  GbInitPortApiFn _initPortApi = nullptr;
  GbCreateShutdownCallbackFn _createShutdownCallback = nullptr;
};

}  // namespace brimgorn::bridge
