/*
 * Keeps one process-wide hook and, per thread, a chain of running calls. Each RunningCall copies
 * the hook once, so a later change does not affect it, and restores the outer call when destroyed;
 * nested ones must therefore end in reverse order.
 */
#include "core/bridge/call_hook.h"

#include <atomic>

namespace gornbrim::bridge {
namespace {

std::atomic<GbCallHook> call_hook{nullptr};
thread_local const RunningCall *running = nullptr;

}  // namespace

void set_call_hook(GbCallHook hook) { call_hook.store(hook, std::memory_order_release); }

RunningCall::RunningCall(std::int32_t id, std::int64_t port)
    : _id(id), _port(port), _hook(call_hook.load(std::memory_order_acquire)), _outer(running) {
  running = this;
}

RunningCall::~RunningCall() { running = _outer; }

void RunningCall::at(CallStage stage) const {
  if (_hook != nullptr) _hook(_id, _port, static_cast<std::int32_t>(stage));
}

void before_write() {
  if (running != nullptr) running->at(CallStage::before_write);
}

}  // namespace gornbrim::bridge
