// The failures a bridge call raises: FfiError (the core's error of a fallible function),
// CorePanic (the core panicked, or a synchronous call failed unexpectedly), and the reply
// shapes that no call allows. Wire and state errors are in codec.h.
#pragma once

#include <QString>

#include <exception>
#include <stdexcept>

#include "bridge_client/dto.h"

namespace brimgorn::bridge {

// The error of a fallible core function: its code and the core's message.
class FfiError : public std::runtime_error {
 public:
  FfiError(ErrorCode code, QString message);

  ErrorCode code() const { return _code; }
  const QString &message() const { return _message; }
  bool operator==(const FfiError &other) const { return _code == other._code && _message == other._message; }

 private:
  ErrorCode _code;
  QString _message;
};

template <>
struct Codec<FfiError> {
  static FfiError decode(Reader &r);
};

class CorePanic : public std::runtime_error {
 public:
  explicit CorePanic(const QString &text);
  const QString &text() const { return _text; }

 private:
  QString _text;
};

// A reply whose action byte is none of 0 to 3: "Unsupported message (action=N)".
class UnsupportedMessage : public std::runtime_error {
 public:
  explicit UnsupportedMessage(int action);
};

// An error reply to a function that cannot fail; carries the raw reply in hex.
class NoErrorDecoder : public std::runtime_error {
 public:
  explicit NoErrorDecoder(std::span<const std::uint8_t> reply);
};

// The text error of a stream item.
class StreamError : public std::runtime_error {
 public:
  explicit StreamError(const QString &text);
  const QString &text() const { return _text; }

 private:
  QString _text;
};

// What a failure says, for a log line or a message: its what(), or a stand-in when it is no
// std::exception.
QString errorText(std::exception_ptr error);

// The core library could not be opened, or lacks an entry.
class LibraryError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace brimgorn::bridge
