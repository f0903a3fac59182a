// The named channels between the host and the interface layer: the one way the two talk.
// Header-only on purpose: libApp.so includes it and reaches the host's hub only through the
// virtual functions below, so it never links the host.
//
// A hub has two sides, the host's and the interface layer's (`ChannelHub::host`, `::app`). A
// method call made on one side is answered by the handler that the other side set for that
// channel; a raw message sent on one side reaches the other side's message handler. Calls,
// messages and replies are always delivered later from the event loop of the hub's thread (the
// main thread), never inside the function that sent them, and in the order they were sent.
//
// Values are QVariants holding what the standard method encoding carries: nothing (an invalid
// QVariant), bool, int or qlonglong, double, QString, QByteArray, QVariantList and QVariantMap.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QVariant>
#include <QtGlobal>

#include <atomic>
#include <functional>
#include <memory>
#include <utility>

namespace brimgorn {

// Raw life-cycle messages from the host: "AppLifecycleState." + "hidden", "inactive" or "resumed",
// as UTF-8 bytes; no reply.
inline constexpr char kLifecycleChannel[] = "brimgorn/lifecycle";
inline constexpr char kLifecyclePrefix[] = "AppLifecycleState.";

// What a caller gets back: a value (an invalid QVariant for "nothing"), an error with a short
// code, an optional message (a null QString when there is none) and optional details, or
// not-implemented, which is also the answer of a channel that has no handler.
class ChannelReply {
 public:
  enum class Kind { Success, Error, NotImplemented };

  static ChannelReply success(QVariant value = {}) { return ChannelReply(Kind::Success, std::move(value)); }
  static ChannelReply error(QString code, QString message = {}, QVariant details = {}) {
    ChannelReply reply(Kind::Error, {});
    reply._code = std::move(code);
    reply._message = std::move(message);
    reply._details = std::move(details);
    return reply;
  }
  static ChannelReply notImplemented() { return ChannelReply(Kind::NotImplemented, {}); }

  Kind kind() const { return _kind; }
  bool isSuccess() const { return _kind == Kind::Success; }
  bool isError() const { return _kind == Kind::Error; }
  bool isNotImplemented() const { return _kind == Kind::NotImplemented; }

  const QVariant &value() const { return _value; }
  const QString &errorCode() const { return _code; }
  const QString &errorMessage() const { return _message; }
  const QVariant &errorDetails() const { return _details; }

 private:
  ChannelReply(Kind kind, QVariant value) : _kind(kind), _value(std::move(value)) {}

  Kind _kind;
  QVariant _value;
  QString _code;
  QString _message;
  QVariant _details;
};

struct MethodCall {
  QString method;
  QVariant arguments;
};

// The answer to one method call, handed to its handler. Copies share one answer: only the first
// reaches the caller, later ones are dropped with a warning. When the last copy goes unanswered
// the caller gets the not-implemented reply, so no call waits for ever. Any thread may answer;
// the reply still reaches the caller on the hub's thread.
class ChannelResult {
 public:
  // Made by the hub: `deliver` hands the one reply to the caller; `what` names the call in warnings.
  ChannelResult(std::function<void(ChannelReply)> deliver, QString what)
      : _state(std::make_shared<State>(std::move(deliver), std::move(what))) {}

  void success(QVariant value = {}) const { answer(ChannelReply::success(std::move(value))); }
  void error(QString code, QString message = {}, QVariant details = {}) const {
    answer(ChannelReply::error(std::move(code), std::move(message), std::move(details)));
  }
  void notImplemented() const { answer(ChannelReply::notImplemented()); }

  void answer(ChannelReply reply) const {
    if (_state->answered.exchange(true)) {
      qWarning("brimgorn: second answer to %s dropped", qUtf8Printable(_state->what));
      return;
    }
    _state->deliver(std::move(reply));
  }
  bool answered() const { return _state->answered.load(); }

 private:
  struct State {
    State(std::function<void(ChannelReply)> d, QString w) : deliver(std::move(d)), what(std::move(w)) {}
    ~State() {
      if (!answered.load()) {
        qWarning("brimgorn: %s was never answered", qUtf8Printable(what));
        deliver(ChannelReply::notImplemented());
      }
    }
    State(const State &) = delete;
    State &operator=(const State &) = delete;

    std::atomic<bool> answered{false};
    std::function<void(ChannelReply)> deliver;
    QString what;
  };
  std::shared_ptr<State> _state;
};

using MethodHandler = std::function<void(const MethodCall &call, ChannelResult result)>;
using MessageHandler = std::function<void(const QByteArray &message)>;
using ReplyHandler = std::function<void(const ChannelReply &reply)>;

// The handler of a channel whose methods each have their own function; any other method name gets
// the not-implemented reply.
using MethodFunction = std::function<void(const QVariant &arguments, ChannelResult result)>;
inline MethodHandler methodTable(QHash<QString, MethodFunction> methods) {
  return [methods = std::move(methods)](const MethodCall &call, ChannelResult result) {
    auto found = methods.constFind(call.method);
    if (found == methods.constEnd()) {
      result.notImplemented();
    } else {
      (*found)(call.arguments, std::move(result));
    }
  };
}

// One side of the hub. Handlers are set and removed (an empty function) on the hub's thread; a
// handler is looked up when its call or message is delivered. A handler that throws answers the
// error "error" with the exception's text, as the toolkit's channels do.
class ChannelMessenger {
 public:
  virtual void setMethodHandler(const QString &channel, MethodHandler handler) = 0;
  // `onReply` runs once on the hub's thread; it may be empty when the answer does not matter.
  virtual void invokeMethod(const QString &channel, const QString &method, QVariant arguments = {},
                            ReplyHandler onReply = {}) = 0;

  virtual void setMessageHandler(const QString &channel, MessageHandler handler) = 0;
  // Delivered to the other side's handler; dropped when it has none.
  virtual void sendMessage(const QString &channel, QByteArray message) = 0;

 protected:
  ~ChannelMessenger() = default;
};

// Owned by the host; it outlives every Qt object of the process, so callers never check for it.
class ChannelHub {
 public:
  virtual ChannelMessenger &host() = 0;
  virtual ChannelMessenger &app() = 0;

 protected:
  ~ChannelHub() = default;
};

}  // namespace brimgorn
