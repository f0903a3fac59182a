/*
 * Turns calls on a named host channel into futures. The messenger comes from the container above a
 * view, or is null; `invoke` maps the host's three kinds of reply to a value or one of two
 * exceptions, and `tell` builds on it by swallowing just those two.
 */
#include "app/src/core/host_channel.h"

namespace brimgorn {

const state::Provider<ChannelMessenger *> hostMessengerProvider([](state::Ref) -> ChannelMessenger * {
  return nullptr;
});

ChannelMessenger *hostMessengerOf(const QObject *view) {
  state::Container *container = state::Container::of(view);
  return container ? container->read(hostMessengerProvider) : nullptr;
}

// The base is initialised before the members, so the text is formatted while `code` and `message`
// still hold their values; only then are they moved.
HostChannelError::HostChannelError(QString code, QString message, QVariant details)
    : std::runtime_error(QStringLiteral("host error %1: %2").arg(code, message).toStdString()),
      _code(std::move(code)),
      _message(std::move(message)),
      _details(std::move(details)) {}

HostChannelMissing::HostChannelMissing(const QString &channel, const QString &method)
    : std::runtime_error(
          QStringLiteral("no implementation found for method %1 on channel %2").arg(method, channel).toStdString()) {}

state::Future<QVariant> HostChannel::invoke(const QString &method, QVariant arguments) const {
  ChannelMessenger *messenger = _messenger;
  if (messenger == nullptr) {
    return state::Future<QVariant>::failed(std::make_exception_ptr(HostChannelMissing(_name, method)));
  }
  state::Promise<QVariant> answer;
  // The callback holds its own copies of the promise and both names, so a reply may come after
  // this channel is gone.
  messenger->invokeMethod(
      _name, method, std::move(arguments), [answer, channel = _name, method](const ChannelReply &reply) {
        switch (reply.kind()) {
          case ChannelReply::Kind::Success:
            answer.resolve(reply.value());
            break;
          case ChannelReply::Kind::Error:
            answer.fail(HostChannelError(reply.errorCode(), reply.errorMessage(), reply.errorDetails()));
            break;
          case ChannelReply::Kind::NotImplemented:
            answer.fail(HostChannelMissing(channel, method));
            break;
        }
      });
  return answer.future();
}

state::Future<void> HostChannel::tell(const QString &method, QVariant arguments) const {
  // Rethrowing is how the stored exception's type is told; one that neither handler catches leaves
  // the lambda and stays a failure.
  return invoke(method, std::move(arguments)).then([](const QVariant &) {}).recover([](std::exception_ptr error) {
    try {
      std::rethrow_exception(error);
    } catch (const HostChannelMissing &) {
    } catch (const HostChannelError &) {
    }
  });
}

}  // namespace brimgorn
