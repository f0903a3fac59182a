// Why a JSON text did not read as the value asked for. Plain values, any thread.
#pragma once

#include <string>

namespace gornbrim::json {

// Callers report every case alike in their own terms; the detail names the key or value, for
// logs and tests, and reaches no user.
enum class DecodeErrorKind { Syntax, Type, Value, Length, Missing, Duplicate, Variant, Depth };
struct DecodeError {
  DecodeErrorKind kind = DecodeErrorKind::Syntax;
  std::string detail;
};
inline const std::string &message(const DecodeError &e) { return e.detail; }

}  // namespace gornbrim::json
