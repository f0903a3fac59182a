// FfiError: the error of every fallible bridge function, a code the interface layer acts on and
// a one-line text it shows or logs. On the wire the code as i32, then the text. Plain value.
#pragma once

#include <string>
#include <utility>

#include "bridge_core/dto.h"
#include "core/bridge/wire.h"

namespace gornbrim::bridge {

struct FfiError {
  ErrorCode code;
  std::string message;

  static FfiError of(ErrorCode code, std::string message) { return {code, std::move(message)}; }

  bool operator==(const FfiError &) const = default;
};

template <>
struct WireDecode<FfiError> {
  static FfiError decode(ArgReader &r) {
    FfiError e{};
    e.code = wire_decode<ErrorCode>(r);
    e.message = wire_decode<std::string>(r);
    return e;
  }
};
template <>
struct WireEncode<FfiError> {
  static void encode(ReplyWriter &w, const FfiError &e) {
    wire_encode(w, e.code);
    wire_encode(w, e.message);
  }
};
template <>
struct WireMin<FfiError> {
  static constexpr std::size_t value = 8;
};

}  // namespace gornbrim::bridge
