// Linked into every test program whose expectations rest on zone data: before main, the core's
// zone database is pointed at the zone files pinned in the source tree, so an update of the
// machine's tzdata cannot move what these tests expect.
#include <cstdio>
#include <cstdlib>

#include "core/domain/zones.h"

namespace {

const bool pinned = [] {
  if (!gornbrim::zones::use_folder_for_testing(GB_PINNED_ZONE_FOLDER)) {
    std::fputs("a zone was looked up before the pinned zone files were chosen\n", stderr);
    std::abort();
  }
  return true;
}();

}  // namespace
