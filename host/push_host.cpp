/*
 * Answers "register" with a fixed error whatever its arguments, so the caller gets a code it can
 * test for instead of the not-implemented reply.
 */
#include "host/push_host.h"

namespace brimgorn::host::Push {

void install(ChannelMessenger &host) {
  host.setMethodHandler(QString::fromLatin1(kChannel),
                        methodTable({{QStringLiteral("register"), [](const QVariant &, ChannelResult result) {
                                        result.error(QStringLiteral("unavailable"),
                                                     QStringLiteral("push notifications are not available on Linux"));
                                      }}}));
}

}  // namespace brimgorn::host::Push
