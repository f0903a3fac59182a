#include "core/bridge/dispatch.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <expected>
#include <functional>
#include <limits>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>

#include "bridge_core/api.h"
#include "bridge_core/functions.h"
#include "core/bridge/api/unbuilt.h"
#include "core/bridge/log.h"
#include "core/bridge/memory.h"
#include "core/bridge/panic.h"
#include "core/bridge/pool.h"
#include "core/bridge/post.h"
#include "core/bridge/reply.h"
#include "core/bridge/wire.h"

namespace gornbrim::bridge {
namespace {

// The process-wide call handler: created by the first dispatch (concurrent first callers wait
// for it) and never destroyed, so its threads live until the process ends.
struct Handler {
  WorkerPool pool{online_processors(), worker_name_prefix};
};

Handler &handler() {
  static Handler *instance = new Handler;
  return *instance;
}

std::atomic<GbCallHook> call_hook{nullptr};

// The call buffer the client handed over: freed exactly once, after decoding or on any failure.
class CallBuffer {
 public:
  CallBuffer(std::uint8_t *data, std::int32_t capacity)
      : _data(data), _capacity(data != nullptr ? std::max(capacity, 0) : 0) {}
  ~CallBuffer() { release(); }
  CallBuffer(const CallBuffer &) = delete;
  CallBuffer &operator=(const CallBuffer &) = delete;

  std::span<const std::uint8_t> bytes() const { return {_data, static_cast<std::size_t>(_capacity)}; }
  void release() {
    buffer_free(_data, _capacity);
    _data = nullptr;
    _capacity = 0;
  }

 private:
  std::uint8_t *_data;
  std::int32_t _capacity;
};

// A negative used length can never match a read position.
std::size_t used_length(std::int32_t used) {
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

void report(std::int32_t id, const CaughtPanic &caught) {
  const FunctionInfo *info = function_info(id);
  log(LogLevel::error,
      fmt::format("{} panicked: {}{}", info != nullptr ? info->name : "?", caught.text, caught.backtrace));
}

// A worker's job: at most one reply reaches the port. Only a failure to post the panic reply
// leaves this function by an exception, which ends the worker thread (the pool replaces it).
void run_job(std::int32_t id, std::int64_t port, std::move_only_function<ReplyWriter()> call) {
  clear_backtrace();
  GbCallHook hook = call_hook.load(std::memory_order_acquire);
  try {
    if (hook != nullptr) hook(id, port, 0);
    post_or_warn(port, call());
  } catch (...) {
    CaughtPanic caught = catch_panic();
    report(id, caught);
    post_or_warn(port, panic_reply(caught.text, caught.backtrace));
  }
  if (hook != nullptr) hook(id, port, 1);
}

template <std::int32_t Id>
void queue_call(std::int64_t port, CallBuffer &buffer, std::int32_t used) {
  WorkerPool::Task task = [port, args = decode_call<Id>(buffer, used)]() mutable {
    run_job(Id, port, [&args] { return run_call<Id>(std::move(args)); });
  };
  if (!handler().pool.submit(std::move(task))) panic("sending on a closed channel");
}

}  // namespace

void dispatch_async(std::int32_t id, std::int64_t port, std::uint8_t *buffer, std::int32_t capacity,
                    std::int32_t used) {
  const FunctionInfo *info = function_info(id);
  if (info == nullptr || info->mode == Mode::sync) unreachable();
  handler();
  CallBuffer call_buffer(buffer, capacity);
  try {
    clear_backtrace();
    with_function(id, [&]<std::int32_t Id>() {
      if constexpr (Function<Id>::mode != Mode::sync) queue_call<Id>(port, call_buffer, used);
    });
  } catch (...) {
    // The caller's thread posts nothing else; if even this fails, the call gets no reply.
    try {
      CaughtPanic caught = catch_panic();
      report(id, caught);
      post_or_warn(port, panic_reply(caught.text, caught.backtrace));
    } catch (...) {
    }
  }
}

GbSyncReply dispatch_sync(std::int32_t id, std::uint8_t *buffer, std::int32_t capacity, std::int32_t used) {
  const FunctionInfo *info = function_info(id);
  if (info == nullptr || info->mode != Mode::sync) unreachable();
  handler();
  CallBuffer call_buffer(buffer, capacity);
  ReplyWriter reply;
  try {
    clear_backtrace();
    with_function(id, [&]<std::int32_t Id>() {
      if constexpr (Function<Id>::mode == Mode::sync) reply = run_call<Id>(decode_call<Id>(call_buffer, used));
    });
  } catch (...) {
    try {
      CaughtPanic caught = catch_panic();
      report(id, caught);
      reply = panic_reply(caught.text, caught.backtrace);
    } catch (...) {
      return {placeholder(), 0};
    }
  }
  try {
    return std::move(reply).into_sync_reply();
  } catch (...) {
    return {placeholder(), 0};
  }
}

void set_call_hook(GbCallHook hook) { call_hook.store(hook, std::memory_order_release); }

}  // namespace gornbrim::bridge
