// The definitions behind entry_declarations.h. Only the generated entries_<module>.cpp files
// include this: each instantiates the routines of its own module's ids, so the 190 functions'
// argument decoders and result encoders compile in parallel instead of in one file.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <type_traits>
#include <utility>

#include "bridge_core/api.h"
#include "bridge_core/functions.h"
#include "core/bridge/api/unbuilt.h"
#include "core/bridge/entry_declarations.h"
#include "core/bridge/panic.h"
#include "core/bridge/reply.h"
#include "core/bridge/wire.h"

namespace gornbrim::bridge {

namespace entries {

// A negative used length can never match a read position.
inline std::size_t used_length(std::int32_t used) {
  return used < 0 ? std::numeric_limits<std::size_t>::max() : static_cast<std::size_t>(used);
}

// Steps 1 to 4 of every entry routine: decode, check the used length, free the buffer.
template <std::int32_t Id>
typename Function<Id>::Args decode_call(CallBuffer &buffer, std::int32_t used) {
  auto args = decode_arguments(buffer.bytes(), used_length(used), Function<Id>::decode);
  buffer.release();
  if (!args) panic(message(args.error()));
  return std::move(*args);
}

// Runs the API function of Id and turns what it returned into the reply.
template <std::int32_t Id>
ReplyWriter run_call([[maybe_unused]] typename Function<Id>::Args &&args) {
  using F = Function<Id>;
  if constexpr (api::is_unbuilt(F::name)) {
    if constexpr (F::fallible) {
      using Result = std::expected<typename F::Result, FfiError>;
      return encode_result(Result(std::unexpect, api::unavailable(F::name))).reply;
    } else {
      return panic_reply(api::unavailable_text(F::name));
    }
  } else if constexpr (!F::fallible && std::is_void_v<typename F::Result>) {
    call_api<Id>(std::move(args));
    return encode_result().reply;
  } else {
    return encode_result(call_api<Id>(std::move(args))).reply;
  }
}

template <std::int32_t Id>
void queue_call(std::int64_t port, CallBuffer &buffer, std::int32_t used) {
  static_assert(Function<Id>::mode != Mode::sync);
  std::move_only_function<void()> job = [port, args = decode_call<Id>(buffer, used)]() mutable {
    run_job(Id, port, [&args] { return run_call<Id>(std::move(args)); });
  };
  if (!submit_job(std::move(job))) panic("sending on a closed channel");
}

template <std::int32_t Id>
ReplyWriter sync_call(CallBuffer &buffer, std::int32_t used) {
  static_assert(Function<Id>::mode == Mode::sync);
  return run_call<Id>(decode_call<Id>(buffer, used));
}

}  // namespace entries
}  // namespace gornbrim::bridge
