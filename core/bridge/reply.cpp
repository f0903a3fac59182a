/*
 * Builds the replies that need no template, each an action byte and its payload, and extracts a
 * panic's text.
 */
#include "core/bridge/reply.h"

namespace gornbrim::bridge {

EncodedResult encode_result() {
  ReplyWriter w;
  w.put_byte(static_cast<std::uint8_t>(Action::value));
  return {false, std::move(w)};
}

ReplyWriter panic_reply(std::string_view text, std::string_view backtrace) {
  ReplyWriter w;
  w.put_byte(static_cast<std::uint8_t>(Action::panic));
  // One count covers both parts, so the receiver reads a single string: 5 bytes of text and 20 of
  // backtrace give 25.
  w.count(text.size() + backtrace.size());
  w.put({reinterpret_cast<const std::uint8_t *>(text.data()), text.size()});
  w.put({reinterpret_cast<const std::uint8_t *>(backtrace.data()), backtrace.size()});
  return w;
}

ReplyWriter close_reply() {
  ReplyWriter w;
  w.put_byte(static_cast<std::uint8_t>(Action::closed));
  return w;
}

std::string panic_text(std::exception_ptr panic) {
  try {
    // Rethrowing a null pointer is undefined, so null falls through to the fixed text.
    if (panic) std::rethrow_exception(panic);
  } catch (const std::exception &e) {
    return e.what();
  } catch (...) {
  }
  return "a panic without a message";
}

}  // namespace gornbrim::bridge
