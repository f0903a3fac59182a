// The reading of HTTP answers on arbitrary (status, body): the first two bytes are the status
// (big-endian, 0 to 65535), the rest the body. Only a 2xx status may give an answer, and every
// failure must be the case its status names.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/sync/run/transport.h"

using namespace gornbrim::sync;

namespace {

template <class M>
void check(int status, std::string_view body) {
  auto got = read_answer<M>(status, body);
  const bool success = status >= 200 && status <= 299;
  if (got) {
    if (!success) std::abort();
    return;
  }
  using Kind = SyncError::Kind;
  const Kind kind = got.error().kind;
  if (success) {
    if (kind != (body.size() > answer_size_limit ? Kind::TransportFailed : Kind::Inconsistent)) std::abort();
  } else if (status == 409 && body.find("key_retired") != std::string_view::npos) {
    if (kind != Kind::KeysRotated) std::abort();
  } else if (status == 507) {
    if (kind != Kind::VaultFull) std::abort();
  } else if (kind != Kind::TransportFailed) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size < 2) return 0;
  const int status = (data[0] << 8) | data[1];
  const std::string_view body(reinterpret_cast<const char *>(data + 2), size - 2);
  check<api::PushResponse>(status, body);
  check<PullResponse>(status, body);
  return 0;
}
