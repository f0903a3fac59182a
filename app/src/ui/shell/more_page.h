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

#include <QAbstractButton>
#include <QLabel>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>

#include "app/l10n/app_localizations.h"
#include "app/src/state/consumer.h"
#include "app/src/state/future.h"
#include "app/src/ui/desktop/split_pages.h"  // more_page::openSplits, openSplitDetail

class QVBoxLayout;

namespace brimgorn {

// One entry of the page: icon, title, subtitle, an optional dot, a chevron.
class _MoreEntry : public QAbstractButton {
  Q_OBJECT

 public:
  _MoreEntry(const QString &key, const QString &icon, const QString &title, const QString &subtitle, bool dot,
             std::function<void()> onTap, QWidget *parent = nullptr);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent *event) override;
};

// A section title, small, in the theme's primary colour.
class _Header : public QLabel {
  Q_OBJECT

 public:
  _Header(const QString &key, const QString &text, QWidget *parent = nullptr);
};

// The bill-splitting entry: its subtitle tells what is owed either way, or how many group
// requests wait (then with a dot, and a tap opens the groups view).
class _SplitRow : public _MoreEntry {
  Q_OBJECT

 public:
  _SplitRow(int waiting, std::int64_t toCollect, std::int64_t toPay, QWidget *parent);
  // The subtitle for these figures in the language of `l`.
  static QString subtitle(const l10n::AppLocalizations &l, int waiting, std::int64_t toCollect, std::int64_t toPay);
};

class MorePage : public QWidget {
  Q_OBJECT

 public:
  explicit MorePage(state::Container &container, QWidget *parent = nullptr);
  ~MorePage() override;

 protected:
  void changeEvent(QEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;

 private:
  void rebuild();

  state::Container &_container;
  QLabel *_title = nullptr;
  QVBoxLayout *_list = nullptr;
  QPointer<QWidget> _body;
  std::unique_ptr<state::Consumer> _watch;
  bool _wide = false;
};

}  // namespace brimgorn
