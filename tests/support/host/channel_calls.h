// Test helpers for the host's channels, seen from the interface layer's side of a hub: a call that
// waits for its answer, and a record of the calls the host makes.
#pragma once

#include <QString>
#include <QVariant>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "host/channel_hub.h"
#include "tests/support/host/host_fixture.h"

namespace brimgorn::testing {

// Calls `method` on the host's `channel` and waits for the answer.
inline ChannelReply callHost(ChannelHub &hub, const QString &channel, const QString &method,
                             const QVariant &arguments = {}, int timeoutMs = 5000) {
  std::optional<ChannelReply> reply;
  hub.app().invokeMethod(channel, method, arguments, [&reply](const ChannelReply &r) { reply = r; });
  EXPECT_TRUE(waitFor([&] { return reply.has_value(); }, timeoutMs))
      << channel.toStdString() << " " << method.toStdString();
  return reply.value_or(ChannelReply::error(QStringLiteral("no answer")));
}

// Every call the host makes on one channel, answered with nothing.
class HostCalls {
 public:
  HostCalls(ChannelHub &hub, const QString &channel) {
    hub.app().setMethodHandler(channel, [this](const MethodCall &call, ChannelResult result) {
      calls.push_back(call);
      result.success();
    });
  }
  std::vector<MethodCall> calls;
};

inline bool isNothing(const ChannelReply &reply) { return reply.isSuccess() && !reply.value().isValid(); }

}  // namespace brimgorn::testing
