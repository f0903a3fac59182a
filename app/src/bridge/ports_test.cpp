// The port runtime when the application goes away. A program of its own: it needs a
// QCoreApplication that it can destroy.
#include "app/src/bridge/ports.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "app/src/state/future.h"

namespace brimgorn::bridge {
namespace {

int g_shutdownRuns = 0;
void countShutdown(void *) { ++g_shutdownRuns; }

TEST(PortRuntimeShutdown, DroppedCallsMayCallTheRuntimeAgain) {
  int argc = 1;
  char name[] = "app_bridge_ports_test";
  char *argv[] = {name, nullptr};
  auto *app = new QCoreApplication(argc, argv);
  PortRuntime &runtime = PortRuntime::instance();
  runtime.atShutdown(&countShutdown);

  // A pending call whose caller starts another call when it fails, as a retry would.
  state::Promise<void> promise;
  state::Future<void> pending = promise.future();
  std::int64_t port = runtime.openPort([promise](std::span<const std::uint8_t>) { promise.resolve(); }, true);
  promise = state::Promise<void>();
  std::int64_t retried = 0;
  pending.onSettled([&](const state::Future<void> &) { retried = runtime.openPort([](auto) {}, true); });

  // Dropping the pending call must not lock up the shutdown.
  std::atomic<bool> finished{false};
  std::thread watchdog([&] {
    for (int i = 0; i < 200 && !finished; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    if (!finished) {
      std::fputs("the shutdown locked up\n", stderr);
      std::_Exit(1);
    }
  });
  delete app;
  finished = true;
  watchdog.join();

  EXPECT_THROW(pending.get(), state::BrokenPromise);
  EXPECT_GT(retried, port);
  EXPECT_FALSE(runtime.isOpen(port));
  EXPECT_FALSE(runtime.isOpen(retried));
  EXPECT_EQ(g_shutdownRuns, 1);

  // From then on every post is refused, so the core releases the message itself.
  std::uint8_t byte = 0;
  GbMessage message{1, &byte, nullptr, nullptr};
  EXPECT_FALSE(PortRuntime::postFunction()(port, &message));
}

}  // namespace
}  // namespace brimgorn::bridge
