// Replies: one action byte, then its payload. encode_result turns what an API function returned
// into a reply; panic and close replies are made here too. A reply is a ReplyWriter, delivered
// with post (post.h) or returned from a synchronous call.
#pragma once

#include <cstdint>
#include <exception>
#include <expected>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "core/bridge/error.h"
#include "core/bridge/wire.h"

namespace gornbrim::bridge {

enum class Action : std::uint8_t {
  value = 0,   // success, or one stream item: the value (nothing for a function without result)
  error = 1,   // failure: the FfiError
  closed = 2,  // the stream has ended: nothing
  panic = 3,   // a panic: its text
};

struct EncodedResult {
  bool failed;
  ReplyWriter reply;
};

template <class T>
inline constexpr bool is_expected = false;
template <class T, class E>
inline constexpr bool is_expected<std::expected<T, E>> = true;

// A fallible function's result: 0 and the value, or 1 and the error.
template <class T>
EncodedResult encode_result(std::expected<T, FfiError> result) {
  ReplyWriter w;
  if (!result) {
    w.put_byte(static_cast<std::uint8_t>(Action::error));
    wire_encode(w, result.error());
    return {true, std::move(w)};
  }
  w.put_byte(static_cast<std::uint8_t>(Action::value));
  if constexpr (!std::is_void_v<T>) wire_encode(w, *result);
  return {false, std::move(w)};
}

// A function that cannot fail: 0 and the value.
template <class T>
requires(!is_expected<std::remove_cvref_t<T>>) EncodedResult encode_result(const T &value) {
  ReplyWriter w;
  w.put_byte(static_cast<std::uint8_t>(Action::value));
  wire_encode(w, value);
  return {false, std::move(w)};
}

// A function that cannot fail and returns nothing: the single byte 0.
EncodedResult encode_result();

// 3, then the panic text with the captured backtrace (if any) appended as it is.
ReplyWriter panic_reply(std::string_view text, std::string_view backtrace = {});
// The one-byte reply 2.
ReplyWriter close_reply();

// The text of a caught panic: an exception's what(), or a fixed text for any other payload.
std::string panic_text(std::exception_ptr panic);

}  // namespace gornbrim::bridge
