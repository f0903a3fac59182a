/*
 * Renders a report as one line of text: the counters and the resync flag first, then the
 * rejections in their stored order.
 */
#include "core/sync/run/report.h"

#include <fmt/format.h>

namespace gornbrim::sync {

std::string debug_text(const SyncReport &report) {
  std::string text = fmt::format(
      "pulled {}, pushed {}, conflicts {}, kept_unknown {}, reopened {}, resynced {}, rejected [", report.pulled,
      report.pushed, report.conflicts, report.kept_unknown, report.reopened, report.resynced);
  // With no rejections the loop adds nothing and the text ends in `rejected []`.
  for (std::size_t i = 0; i < report.rejected.size(); ++i) {
    if (i > 0) text += ", ";
    text += fmt::format("{}: {}", report.rejected[i].id.fmt(), report.rejected[i].reason);
  }
  text += "]";
  return text;
}

}  // namespace gornbrim::sync
