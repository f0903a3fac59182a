// The coach marks' tips and which of them this device has seen. The seen set lives in the
// preference "gornbrim.coach_seen" (a list of tip names): reading keeps the names of known tips
// and ignores the rest, and a missing preference means none seen. Unknown until read, which
// happens on the next turn of the event loop. Event-loop thread only.
#pragma once

#include <QString>

#include <optional>
#include <set>

#include "app/src/state/provider.h"

namespace brimgorn {

// In this order; stored by name.
enum class Tip { addTask, swipe, calendar, focusStart, focusSound, focusDone };

namespace coach_marks {
// "addTask", "swipe", … as stored.
QString tipName(Tip tip);
}  // namespace coach_marks

class SeenTipsNotifier : public state::Notifier<std::optional<std::set<Tip>>> {
 public:
  static constexpr const char *kKey = "gornbrim.coach_seen";

  std::optional<std::set<Tip>> build(state::Ref) override;
  // Adds the tip (to an empty set while none is known) and stores every tip of the set.
  void markSeen(Tip tip);
  // Every tip shows again: the set becomes empty and the preference is removed.
  void reset();

 private:
  bool _changed = false;  // a change made before the stored set was read wins over it
  std::shared_ptr<int> _life = std::make_shared<int>(0);
};
extern const state::NotifierProvider<SeenTipsNotifier> seenTipsProvider;

}  // namespace brimgorn
