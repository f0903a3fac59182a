// The More page: the tools without a place of their own in the bottom bar (day plan, focus, bill
// splitting, habits, and while the world is on its memories, wilds and statistics), then list
// management and, in a narrow window, settings. Each entry pushes its page. Also the two ways
// into bill splitting, which mark the splits screen as showing while their page is open.
//
// Keys: "more" (the page), "more-title", "more-header-tools", "more-header-app"; entries
// "more-day-plan", "more-focus", "more-splits", "more-habits", "more-memories", "more-wilds",
// "more-stats", "more-manage-lists", "more-settings", each holding "more-entry-title",
// "more-entry-subtitle" and, on the splits entry while requests wait, "more-entry-dot".
// Event-loop thread only.
#pragma once

#include <QLabel>
#include <QWidget>

#include <memory>

#include "app/src/state/container.h"
#include "app/src/state/future.h"
#include "app/src/ui/desktop/split_pages.h"  // more_page::openSplits, openSplitDetail

namespace brimgorn {

// Its entries are made once each, when they come to show, and follow the language, the theme and
// what they tell in place.
class MorePage : public QWidget {
  Q_OBJECT

 public:
  explicit MorePage(state::Container &container, QWidget *parent = nullptr);
  ~MorePage() override;

 protected:
  void resizeEvent(QResizeEvent *event) override;

 private:
  struct Parts;

  void refresh();
  void retranslate();

  state::Container &_container;
  QLabel *_title = nullptr;
  bool _wide = false;
  std::unique_ptr<Parts> _parts;
};

}  // namespace brimgorn
