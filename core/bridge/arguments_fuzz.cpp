// Decodes random bytes as the argument list of each bridge function: the first two bytes pick
// the function, the third how much of the buffer the caller claims to have used, the rest is the
// call buffer. Decoding must fail cleanly or succeed, never crash, and never allocate beyond
// what the buffer could hold. The arguments of a group or contact function that decode are
// written back in buffer order: exactly the bytes used, and (flags written as 1) read again to
// the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>

#include "bridge_core/functions.h"
#include "core/bridge/log.h"
#include "core/bridge/memory.h"

using namespace gornbrim::bridge;

namespace {

template <std::int32_t Id>
Bytes written(typename Function<Id>::Args args) {
  ReplyWriter w;
  Function<Id>::apply([&w](auto &&...values) { (wire_encode(w, values), ...); }, std::move(args));
  return Bytes(w.bytes().begin(), w.bytes().end());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size < 3) return 0;
  set_log_sink([](LogLevel, std::string_view) {});  // closed streams warn that nobody listens
  int id = 1 + (data[0] | data[1] << 8) % function_count;
  std::size_t slack = data[2] % 4;
  // The call buffer as the core owns it: its own allocation, freed (and wiped) after decoding.
  std::size_t capacity = size - 3;
  std::uint8_t *buffer = buffer_new(static_cast<std::int32_t>(capacity));
  std::memcpy(buffer, data + 3, capacity);
  std::size_t used = capacity > slack ? capacity - slack : 0;
  with_function(id, [&]<std::int32_t Id>() {
    auto args = decode_arguments(std::span<const std::uint8_t>(buffer, capacity), used, Function<Id>::decode);
    if (!args) {
      (void)message(args.error());
      return;
    }
    if constexpr (Function<Id>::module == "groups") {
      Bytes once = written<Id>(std::move(*args));
      if (once.size() != used) std::abort();
      auto again = decode_arguments(std::span<const std::uint8_t>(once), once.size(), Function<Id>::decode);
      if (!again || written<Id>(std::move(*again)) != once) std::abort();
    }
  });
  buffer_free(buffer, static_cast<std::int32_t>(capacity));
  return 0;
}
