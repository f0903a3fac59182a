// The bridge's own functions, module health.
#include <fmt/format.h>

#include <cstdlib>
#include <mutex>
#include <string>

#include "bridge_core/api.h"
#include "core/bridge/log.h"
#include "core/bridge/panic.h"
#include "core/bridge/system_log.h"

namespace gornbrim::api::health {

// The interface layer calls it once, first; later calls change nothing.
void init_app() {
  static std::once_flag once;
  std::call_once(once, [] {
    bridge::open_system_log();
    bridge::set_log_sink(&bridge::system_log);
    if (const char *value = std::getenv(bridge::backtrace_variable)) {
      bridge::log(bridge::LogLevel::info,
                  fmt::format("{} is already set to \"{}\"; left as it is", bridge::backtrace_variable, value));
    } else {
      setenv(bridge::backtrace_variable, "1", 0);
    }
    bridge::install_panic_hook();
  });
}

std::string ping() { return "pong"; }

}  // namespace gornbrim::api::health
