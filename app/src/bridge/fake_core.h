// A stand-in for the core library in the bridge client's tests: the same entry points, which
// record what reaches them, plus fake_core_state() to steer them and fake_core_post() to post a
// reply or stream item as the core would. Loaded with dlopen like the real library.
#pragma once

#include <cstdint>

#include "bridge/abi.h"

extern "C" {

struct FakeCore {
  std::int32_t hash;
  int setPostCalls;
  int initPortCalls;
  int shutdownCallbacks;  // created
  int shutdownRuns;
  int asyncCalls;
  int syncCalls;
  int freedReplies;
  int released;  // messages of fake_core_post released by the receiver
  std::int32_t lastId;
  std::int64_t lastPort;
  std::uint8_t lastArgs[512];
  std::int32_t lastUsed;
  std::int32_t lastCapacity;
  std::uint8_t syncReply[512];  // what core_dispatch_sync answers
  std::int32_t syncReplyLength;
  GbPost post;
};

typedef FakeCore *(*FakeCoreStateFn)();
// Posts a copy of the bytes to the port; the result is what the post function answered.
typedef bool (*FakeCorePostFn)(std::int64_t port, const std::uint8_t *bytes, std::int32_t length);
}
