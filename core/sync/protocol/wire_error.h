// Why a server message could not be read or written. Plain values, any thread.
#pragma once

#include <string>
#include <string_view>

namespace gornbrim::sync::wire {

// Why a body did not read. Callers report every case alike ("malformed server response"); the
// detail names the key or value, for logs and tests.
enum class DecodeErrorKind { Syntax, Type, Value, Length, Missing, Duplicate, Variant };
struct DecodeError {
  DecodeErrorKind kind = DecodeErrorKind::Syntax;
  std::string detail;
};
inline const std::string &message(const DecodeError &e) { return e.detail; }

// A request that cannot be written: a text member that is not valid UTF-8.
enum class EncodeError { InvalidText };
std::string_view message(EncodeError e);

}  // namespace gornbrim::sync::wire
