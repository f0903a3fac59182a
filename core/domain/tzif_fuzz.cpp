// Zone files are read from a folder that other software writes; whatever bytes they hold, the
// reader must refuse them or give periods that hold together.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/domain/tzif.h"

using namespace gornbrim;
using namespace std::chrono;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  auto rules = zones::ZoneRules::from_tzif(std::string_view(reinterpret_cast<const char *>(data), size));
  if (!rules) return 0;
  // From 1900 to 2100, the years the core's dates live in, period by period.
  sys_seconds t = sys_days{year{1900} / 1 / 1};
  const sys_seconds end = sys_days{year{2100} / 1 / 1};
  for (int walked = 0; t < end && walked < 2000; ++walked) {
    zones::Period p = rules->period_at(t);
    if (p.begin > t || p.end <= t) std::abort();
    if (p.offset > zones::max_offset || p.offset < -zones::max_offset) std::abort();
    t = p.end;
  }
  return 0;
}
