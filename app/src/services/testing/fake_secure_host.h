// The host's side of "brimgorn/secure" for tests: an in-process hub whose host side records
// each call as "method" or "method:true"/"method:false", and answers it with `answer`.
#pragma once

#include <QStringList>
#include <QVariant>

#include <functional>

#include "app/src/core/host_channel.h"
#include "host/local_channel_hub.h"

namespace brimgorn::testing {

struct FakeSecureHost {
  host::LocalChannelHub hub;
  QStringList calls;
  std::function<void(const MethodCall &, ChannelResult)> answer = [](const MethodCall &, ChannelResult r) {
    r.success();
  };

  // `handler`: whether the host serves the channel at all.
  explicit FakeSecureHost(bool handler = true) {
    if (!handler) return;
    hub.host().setMethodHandler(QStringLiteral("brimgorn/secure"), [this](const MethodCall &call, ChannelResult r) {
      calls.append(call.arguments.isValid()
                       ? call.method + QLatin1Char(':') + (call.arguments.toBool() ? "true" : "false")
                       : call.method);
      answer(call, std::move(r));
    });
  }
  FakeSecureHost(const FakeSecureHost &) = delete;
  FakeSecureHost &operator=(const FakeSecureHost &) = delete;

  int count(const QString &call) const { return int(calls.count(call)); }
  // The interface side, for the channel under test.
  ChannelMessenger *app() { return &hub.app(); }
};

}  // namespace brimgorn::testing
