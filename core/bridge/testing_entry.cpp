// The extra entry points of libgornbrim_ffi_testing.so, the library the bridge's own tests load.
#include <atomic>
#include <optional>

#include "bridge/testing_entry.h"
#include "core/bridge/api/account_sync.h"
#include "core/bridge/api/clock.h"
#include "core/bridge/call_hook.h"
#include "core/bridge/log.h"
#include "core/bridge/memory.h"
#include "core/domain/zones.h"

void core_testing_set_call_hook(GbCallHook hook) { gornbrim::bridge::set_call_hook(hook); }

void core_testing_fix_clock(int64_t ms) {
  // A negative ms passes no value, while 0 is a time like any other and is passed on.
  gornbrim::api::fix_clock(ms < 0 ? std::nullopt : std::optional<std::uint64_t>(static_cast<std::uint64_t>(ms)));
}

// Takes the same convention as the clock: a negative ms passes no value, and 0 is a real wait of
// no length.
void core_testing_set_sync_wait(int64_t ms) {
  gornbrim::api::account::set_answer_wait_for_testing(
      ms < 0 ? std::nullopt : std::optional<std::chrono::milliseconds>(std::chrono::milliseconds(ms)));
}

bool core_testing_use_zone_folder(const char *folder) {
  // The null test comes first, so a null folder answers false without reaching the zone code.
  return folder != nullptr && gornbrim::zones::use_folder_for_testing(folder);
}

namespace {

// Atomic, because a record may be logged or a block freed on one thread while a test changes the
// pointer on another.
std::atomic<GbLogLineSink> log_line_sink{nullptr};
std::atomic<GbFreeObserver> free_observer{nullptr};

void forward_log(gornbrim::bridge::LogLevel level, std::string_view text) {
  // Loaded once into a local, so a null stored meanwhile cannot slip in between the test and the
  // call.
  if (GbLogLineSink sink = log_line_sink.load()) {
    sink(static_cast<int32_t>(level), text.data(), static_cast<int64_t>(text.size()));
  }
}

void forward_free(const std::uint8_t *block, std::size_t n) {
  if (GbFreeObserver observer = free_observer.load()) observer(block, static_cast<int64_t>(n));
}

}  // namespace

void core_testing_set_log_sink(GbLogLineSink sink) {
  // The pointer is stored before forward_log is installed, so the first record already finds its
  // sink. When it is removed, a forward_log that is still called reads null and does nothing.
  log_line_sink.store(sink);
  gornbrim::bridge::set_log_sink(sink == nullptr ? nullptr : &forward_log);
}

void core_testing_set_free_observer(GbFreeObserver observer) {
  // Follows the same order as the log sink, for the same reason.
  free_observer.store(observer);
  gornbrim::bridge::set_free_observer(observer == nullptr ? nullptr : &forward_free);
}
