// The extra entry points of libgornbrim_ffi_testing.so, the library the bridge's own tests load.
#include <optional>

#include "bridge/testing_entry.h"
#include "core/bridge/api/account_sync.h"
#include "core/bridge/api/clock.h"
#include "core/bridge/dispatch.h"
#include "core/domain/zones.h"

void core_testing_set_call_hook(GbCallHook hook) { gornbrim::bridge::set_call_hook(hook); }

void core_testing_fix_clock(int64_t ms) {
  gornbrim::api::fix_clock(ms < 0 ? std::nullopt : std::optional<std::uint64_t>(static_cast<std::uint64_t>(ms)));
}

void core_testing_set_sync_wait(int64_t ms) {
  gornbrim::api::account::set_answer_wait_for_testing(
      ms < 0 ? std::nullopt : std::optional<std::chrono::milliseconds>(std::chrono::milliseconds(ms)));
}

bool core_testing_use_zone_folder(const char *folder) {
  return folder != nullptr && gornbrim::zones::use_folder_for_testing(folder);
}
