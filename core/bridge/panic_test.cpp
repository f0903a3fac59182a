#include "core/bridge/panic.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace gornbrim::bridge {
namespace {

// Sets the backtrace switch for one test and installs the hook with it; the hook is off again
// afterwards.
class BacktraceSwitch {
 public:
  explicit BacktraceSwitch(const char *value) {
    if (value != nullptr) {
      setenv(backtrace_variable, value, 1);
    } else {
      unsetenv(backtrace_variable);
    }
    install_panic_hook();
  }
  ~BacktraceSwitch() {
    unsetenv(backtrace_variable);
    install_panic_hook();
    clear_backtrace();
  }
};

// In the library every throw passes through the hook; here the test calls it as the throw
// wrapper would, one frame below the thrower.
[[gnu::noinline]] void hook_then_throw(const std::type_info &type) {
  panic_hook(&type);
  if (type == typeid(Panic)) panic("broken assumption");
  throw std::out_of_range("index 7");
}

[[gnu::noinline]] void throwing_caller(const std::type_info &type) {
  hook_then_throw(type);
  asm volatile("");  // keeps this frame a real call, not a tail call
}

CaughtPanic caught_from(const std::type_info &type) {
  try {
    throwing_caller(type);
  } catch (...) {
    return catch_panic();
  }
  return {};
}

TEST(Panics, CarryTheirTextAndNoBacktraceWhileTheSwitchIsOff) {
  for (const char *value : {static_cast<const char *>(nullptr), "0"}) {
    SCOPED_TRACE(value != nullptr ? value : "unset");
    BacktraceSwitch off(value);
    EXPECT_FALSE(backtraces_enabled());
    CaughtPanic caught = caught_from(typeid(Panic));
    EXPECT_EQ(caught.text, "broken assumption");
    EXPECT_EQ(caught.backtrace, "");
  }
}

TEST(Panics, RecordTheThrowingStackWhenTheSwitchIsOn) {
  BacktraceSwitch on("1");
  ASSERT_TRUE(backtraces_enabled());
  CaughtPanic caught = caught_from(typeid(std::out_of_range));
  EXPECT_EQ(caught.text, "index 7");
  // The frames below the hook's caller, named from the debug information, with their lines.
  EXPECT_TRUE(caught.backtrace.starts_with("\nstack backtrace:\n   0: ")) << caught.backtrace;
  EXPECT_NE(caught.backtrace.find("throwing_caller"), std::string::npos) << caught.backtrace;
  EXPECT_NE(caught.backtrace.find("caught_from"), std::string::npos) << caught.backtrace;
  EXPECT_NE(caught.backtrace.find("panic_test.cpp:"), std::string::npos) << caught.backtrace;
  EXPECT_EQ(caught.backtrace.find("hook_then_throw"), std::string::npos) << "the wrapper's frame is skipped";
}

TEST(Panics, UseARecordedBacktraceOnceAndOnlyForTheExceptionItWasRecordedFor) {
  BacktraceSwitch on("1");
  try {
    throwing_caller(typeid(Panic));
  } catch (...) {
    EXPECT_NE(take_backtrace(), "");
    EXPECT_EQ(take_backtrace(), "") << "taken out of the slot";
  }
  // Recorded for an out_of_range that was handled elsewhere; a bad_alloc thrown where the hook
  // does not see it must not borrow that stack.
  try {
    throwing_caller(typeid(std::out_of_range));
  } catch (const std::out_of_range &) {
  }
  try {
    throw std::bad_alloc();
  } catch (...) {
    EXPECT_EQ(catch_panic().backtrace, "");
  }
}

TEST(PanicsDeathTest, AnUnreachableCallStopsTheProcessWithItsReport) {
  EXPECT_DEATH(unreachable(), "^internal error: entered unreachable code\n$");
}

}  // namespace
}  // namespace gornbrim::bridge
