#include "core/bridge/panic.h"

#include <backtrace.h>
#include <cxxabi.h>
#include <fmt/format.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string_view>

#include "core/bridge/reply.h"

namespace gornbrim::bridge {
namespace {

constexpr std::size_t max_frames = 64;

// Plain data, so that recording allocates nothing and the slot needs no destructor.
struct Slot {
  std::array<std::uintptr_t, max_frames> pcs;
  std::size_t count;
  const std::type_info *thrown;
};
thread_local Slot slot{};

std::atomic<bool> capture_on{false};
std::atomic<backtrace_state *> symbols{nullptr};

void ignore_error(void *, const char *, int) {}

int record_frame(void *data, std::uintptr_t pc) {
  auto *s = static_cast<Slot *>(data);
  if (s->count == max_frames || pc == static_cast<std::uintptr_t>(-1)) return 1;  // -1: past the outermost frame
  s->pcs[s->count++] = pc;
  return 0;
}

std::string demangled(const char *name) {
  if (name == nullptr) return "<unknown>";
  int status = 0;
  std::unique_ptr<char, decltype(&std::free)> plain(abi::__cxa_demangle(name, nullptr, nullptr, &status), &std::free);
  return status == 0 && plain ? std::string(plain.get()) : std::string(name);
}

struct Formatter {
  std::string text;
  std::size_t frame = 0;
  bool named = false;  // the current address got a name from the debug information
};

// One call per function at the address; inlined functions come first, the caller last.
int add_located(void *data, std::uintptr_t, const char *file, int line, const char *function) {
  auto *f = static_cast<Formatter *>(data);
  if (function == nullptr) return 0;
  f->named = true;
  f->text += fmt::format("\n{:>4}: {}", f->frame, demangled(function));
  if (file != nullptr) f->text += fmt::format("\n             at {}:{}", file, line);
  return 0;
}

// Without debug information: the symbol table's name, if any.
void add_symbol(void *data, std::uintptr_t pc, const char *symbol, std::uintptr_t, std::uintptr_t) {
  auto *f = static_cast<Formatter *>(data);
  f->text += symbol != nullptr ? fmt::format("\n{:>4}: {}", f->frame, demangled(symbol))
                               : fmt::format("\n{:>4}: {:#x}", f->frame, pc);
}

}  // namespace

void panic(const std::string &text) { throw Panic(text); }

void unreachable() {
  std::fputs("internal error: entered unreachable code\n", stderr);
  std::fflush(stderr);
  std::abort();
}

void install_panic_hook() {
  const char *value = std::getenv(backtrace_variable);
  bool on = value != nullptr && std::string_view(value) != "0";
  if (on && symbols.load(std::memory_order_acquire) == nullptr) {
    // Made once and kept for the life of the process: it caches the debug information.
    static std::once_flag once;
    std::call_once(once, [] {
      symbols.store(backtrace_create_state(nullptr, 1, &ignore_error, nullptr), std::memory_order_release);
    });
  }
  capture_on.store(on, std::memory_order_release);
}

bool backtraces_enabled() { return capture_on.load(std::memory_order_acquire); }

void panic_hook(const std::type_info *thrown) noexcept {
  if (!capture_on.load(std::memory_order_relaxed)) return;
  backtrace_state *state = symbols.load(std::memory_order_acquire);
  if (state == nullptr) return;
  slot.count = 0;
  slot.thrown = thrown;
  // Skips this function and the throw wrapper that called it.
  backtrace_simple(state, 2, &record_frame, &ignore_error, &slot);
}

void clear_backtrace() noexcept {
  slot.count = 0;
  slot.thrown = nullptr;
}

std::string take_backtrace() {
  const std::type_info *handled = abi::__cxa_current_exception_type();
  bool ours = slot.count > 0 && slot.thrown != nullptr && handled != nullptr && *slot.thrown == *handled;
  backtrace_state *state = symbols.load(std::memory_order_acquire);
  Slot taken = slot;
  clear_backtrace();
  if (!ours || state == nullptr) return "";
  Formatter f;
  f.text = "\nstack backtrace:";
  for (; f.frame < taken.count; ++f.frame) {
    f.named = false;
    // Already moved back from the return address into the call, so the line is the call's.
    std::uintptr_t pc = taken.pcs[f.frame];
    backtrace_pcinfo(state, pc, &add_located, &ignore_error, &f);
    if (!f.named) backtrace_syminfo(state, pc, &add_symbol, &ignore_error, &f);
  }
  return f.text;
}

CaughtPanic catch_panic() {
  CaughtPanic caught;
  caught.text = panic_text(std::current_exception());
  caught.backtrace = take_backtrace();
  return caught;
}

}  // namespace gornbrim::bridge
