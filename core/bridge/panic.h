// Panics: failures inside the core that no caller can handle (a malformed call buffer, a broken
// assumption, an exception out of an API function). They unwind as C++ exceptions to the
// bridge's guard, which answers the call with a panic reply; none crosses an entry point.
//
// Backtraces: once init_app has installed the panic hook and the backtrace switch is on, every
// exception thrown in the core library records the stack of the throwing thread into that
// thread's slot (the library is linked so that each throw passes through panic_hook), and the
// guard takes it out for the panic reply. Capturing stores return addresses only; names and
// lines are looked up when the text is made. Thread-safe: the slot is per thread, the switch
// atomic.
#pragma once

#include <exception>
#include <stdexcept>
#include <string>
#include <typeinfo>

namespace gornbrim::bridge {

// The exception of a panic raised by the bridge itself; what() is the panic text.
class Panic : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

[[noreturn]] void panic(const std::string &text);

// A caller broke the entry points' contract (an unknown id, or an id sent to the wrong entry
// point): reports "internal error: entered unreachable code" and aborts the process.
[[noreturn]] void unreachable();

// The environment variable that switches backtraces: absent or "0" is off. init_app sets it to
// "1" when it is absent.
inline constexpr const char *backtrace_variable = "GORNBRIM_BACKTRACE";

// Installs the hook that records backtraces, with the switch as it is now in the environment.
void install_panic_hook();
bool backtraces_enabled();

// Runs on the throwing thread for each exception before it unwinds; never throws.
void panic_hook(const std::type_info *thrown) noexcept;

// Forgets what this thread's slot holds; the guard calls it before it runs a call.
void clear_backtrace() noexcept;
// The backtrace recorded for the exception being handled on this thread, in its readable form,
// or "" when none was recorded for it. Empties the slot.
std::string take_backtrace();

// The text of a caught panic (an exception's what(), a fixed text for any other payload) and the
// backtrace recorded for it.
struct CaughtPanic {
  std::string text;
  std::string backtrace;
};
// Inside a catch block only.
CaughtPanic catch_panic();

}  // namespace gornbrim::bridge
