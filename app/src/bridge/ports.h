// The interface runtime that the core posts to: receive ports with native numbers, and the post
// function the core calls from its worker threads. A posted message is carried to the Qt event
// loop of the main thread as a queued call, handed to its port's handler there, and released to
// the core exactly once right after the handler returns (or when its port has been closed, or
// the application goes away before it is delivered).
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "bridge/abi.h"

namespace brimgorn::bridge {

class PortRuntime {
 public:
  // Receives the bytes of one message on the main thread; they are valid during the call only.
  using Handler = std::function<void(std::span<const std::uint8_t>)>;

  // The process's runtime. First use must be on the main thread, with the QCoreApplication up.
  static PortRuntime &instance();

  // A port that takes one message and then closes itself, or one that stays open until close().
  std::int64_t openPort(Handler handler, bool singleUse);
  void close(std::int64_t port);
  bool isOpen(std::int64_t port) const;

  // What core_set_post_object and core_init_port_api take.
  static GbPost postFunction();
  static const GbPortApi *portApi();

  // Runs `callback` once, when the application shuts down; from then on posts are refused.
  void atShutdown(GbShutdownCallback callback);

  struct State;

 private:
  PortRuntime();
  State *_state;
};

}  // namespace brimgorn::bridge
