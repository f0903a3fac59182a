// The stand-in core (fake_core.h) as the bridge client's tests drive it: loaded once per test
// program, with helpers to post to a port, read the last call's arguments, and take apart the
// failure a call ended with.
#pragma once

#include <dlfcn.h>

#include <QByteArray>
#include <QCoreApplication>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>

#include "app/src/bridge/core_bridge.h"
#include "app/src/bridge/fake_core.h"
#include "app/src/state/future.h"
#include "tests/support/hex.h"

namespace brimgorn::bridge::stand_in {

struct Fake {
  FakeCore *state = nullptr;
  FakeCorePostFn post = nullptr;

  static Fake &get() {
    static Fake fake = [] {
      void *handle = dlopen(GB_FAKE_CORE, RTLD_NOW | RTLD_LOCAL);
      EXPECT_NE(handle, nullptr) << dlerror();
      Fake f;
      f.state = reinterpret_cast<FakeCoreStateFn>(dlsym(handle, "fake_core_state"))();
      f.post = reinterpret_cast<FakeCorePostFn>(dlsym(handle, "fake_core_post"));
      return f;
    }();
    return fake;
  }
  // Clears what the stand-in recorded, keeping the post function it was given.
  void reset() { std::memset(state, 0, offsetof(FakeCore, post)); }
  // Starts the process's bridge (CoreBridge::shared(), which the wrappers use) on the stand-in,
  // once for the whole program.
  void startShared() {
    if (CoreBridge::shared().isInitialised()) return;
    reset();
    state->hash = content_hash;
    auto started = CoreBridge::shared().init(GB_FAKE_CORE);
    ASSERT_TRUE(send(state->lastPort, "00"));
    ASSERT_TRUE(started.hasValue());
  }
  // Posts the bytes to the port and delivers what the event loop then holds.
  bool send(std::int64_t port, std::string_view hex) {
    auto bytes = gornbrim::testing::from_hex(hex);
    bool taken = post(port, bytes.data(), static_cast<std::int32_t>(bytes.size()));
    QCoreApplication::processEvents();
    return taken;
  }
  // What the next synchronous call gets back.
  void loadSyncReply(std::string_view hex) {
    auto bytes = gornbrim::testing::from_hex(hex);
    ASSERT_LE(bytes.size(), sizeof state->syncReply);
    std::memcpy(state->syncReply, bytes.data(), bytes.size());
    state->syncReplyLength = static_cast<std::int32_t>(bytes.size());
  }
  // The port of the last stream call: its one argument, the number as decimal text.
  std::int64_t sinkPort() const {
    auto text = reinterpret_cast<const char *>(state->lastArgs) + 4;
    return QByteArray(text, state->lastUsed - 4).toLongLong();
  }
  std::string lastArgs() const {
    return gornbrim::testing::to_hex(
        std::span<const std::uint8_t>(state->lastArgs, static_cast<std::size_t>(state->lastUsed)));
  }
};

template <class T>
std::exception_ptr failure(const state::Future<T> &future) {
  EXPECT_TRUE(future.isSettled());
  return future.error();
}

// The failure as E; fails the test when it is something else or nothing.
template <class E>
E raised(std::exception_ptr error) {
  try {
    if (error) std::rethrow_exception(error);
  } catch (const E &e) {
    return e;
  } catch (const std::exception &e) {
    ADD_FAILURE() << "another error: " << e.what();
    throw;
  }
  ADD_FAILURE() << "no error";
  throw std::logic_error("no error");
}

}  // namespace brimgorn::bridge::stand_in
