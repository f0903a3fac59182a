#include "core/bridge/dispatch.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <utility>

#include "bridge_core/entries.h"
#include "bridge_core/functions.h"
#include "core/bridge/call_hook.h"
#include "core/bridge/entry_declarations.h"
#include "core/bridge/log.h"
#include "core/bridge/memory.h"
#include "core/bridge/panic.h"
#include "core/bridge/pool.h"
#include "core/bridge/post.h"
#include "core/bridge/reply.h"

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

void report(std::int32_t id, const CaughtPanic &caught) {
  const FunctionInfo *info = function_info(id);
  log(LogLevel::error,
      fmt::format("{} panicked: {}{}", info != nullptr ? info->name : "?", caught.text, caught.backtrace));
}

}  // namespace

// A worker's job: at most one reply reaches the port. Only a failure to post the panic reply
// leaves this function by an exception, which ends the worker thread (the pool replaces it).
void run_job(std::int32_t id, std::int64_t port, std::move_only_function<ReplyWriter()> call) {
  clear_backtrace();
  const RunningCall running(id, port);
  try {
    running.at(CallStage::start);
    post_or_warn(port, call());
  } catch (...) {
    CaughtPanic caught = catch_panic();
    report(id, caught);
    post_or_warn(port, panic_reply(caught.text, caught.backtrace));
  }
  running.at(CallStage::replied);
}

bool submit_job(std::move_only_function<void()> job) { return handler().pool.submit(std::move(job)); }

CallBuffer::CallBuffer(std::uint8_t *data, std::int32_t capacity)
    : _data(data), _capacity(data != nullptr ? std::max(capacity, 0) : 0) {}

void CallBuffer::release() {
  buffer_free(_data, _capacity);
  _data = nullptr;
  _capacity = 0;
}

void dispatch_async(std::int32_t id, std::int64_t port, std::uint8_t *buffer, std::int32_t capacity,
                    std::int32_t used) {
  const FunctionInfo *info = function_info(id);
  if (info == nullptr || info->mode == Mode::sync) unreachable();
  handler();
  CallBuffer call_buffer(buffer, capacity);
  try {
    clear_backtrace();
    entry_table[static_cast<std::size_t>(id - 1)].async(port, call_buffer, used);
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
    reply = entry_table[static_cast<std::size_t>(id - 1)].sync(call_buffer, used);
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

}  // namespace gornbrim::bridge
