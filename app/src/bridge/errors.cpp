/*
 * Gives each bridge failure its what() text and turns a caught failure back into a QString.
 * Constructors write the text as UTF-8, the encoding toStdString() yields, and errorText reads
 * what() back as UTF-8, so non-ASCII messages survive the round trip.
 */
#include "app/src/bridge/errors.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace brimgorn::bridge {

FfiError::FfiError(ErrorCode code, QString message)
    : std::runtime_error(fmt::format("{}: {}", name(code).toStdString(), message.toStdString())),
      _code(code),
      _message(std::move(message)) {}

FfiError Codec<FfiError>::decode(Reader &r) {
  // The code precedes the message on the wire. Separate statements fix that order, which function
  // arguments would not.
  ErrorCode code = Codec<ErrorCode>::decode(r);
  QString message = r.text();
  return FfiError(code, std::move(message));
}

CorePanic::CorePanic(const QString &text) : std::runtime_error("core panic: " + text.toStdString()), _text(text) {}

UnsupportedMessage::UnsupportedMessage(int action)
    : std::runtime_error(fmt::format("Unsupported message (action={})", action)) {}

NoErrorDecoder::NoErrorDecoder(std::span<const std::uint8_t> reply)
    : std::runtime_error(fmt::format("an error message arrived for a call that has no error decoder: {:02x}",
                                     fmt::join(reply, " "))) {}

QString errorText(std::exception_ptr error) {
  try {
    // The pointer must hold an exception: rethrowing a null one is undefined.
    std::rethrow_exception(error);
  } catch (const std::exception &e) {
    return QString::fromUtf8(e.what());
  } catch (...) {
    return QStringLiteral("an unknown failure");
  }
}

StreamError::StreamError(const QString &text) : std::runtime_error(text.toStdString()), _text(text) {}

}  // namespace brimgorn::bridge
