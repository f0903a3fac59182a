// The one layout rule of the app and the pieces every page uses in a wide window:
//
//   wide::isWide        900 or more logical pixels of the nearest WidePane's width, else of the
//                       window's
//   WidePane            a region that lays out as if it were the window, with an optional
//                       detail slot whose selected task a DetailColumn shows; Tab visits all of
//                       a pane's widgets before it leaves the pane
//   DetailColumn        the task open in a slot, or "Nothing open yet"
//   DesktopPlace        tells the pages beside the sidebar to draw their desktop form
//   wide::openTask      opens a task in the enclosing pane's slot, or as a new route without one
//
// Event-loop thread only.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

#include "app/src/state/consumer.h"
#include "app/src/state/provider.h"
#include "app/src/ui/kit/child_host.h"

namespace brimgorn::desktop {

// Which page owns a detail column.
enum class DetailSlot { tasks, calendar };

// The id of the task open in a slot, none at first.
class SelectedTaskNotifier : public state::Notifier<std::optional<QString>> {
 public:
  std::optional<QString> build(state::Ref) override { return std::nullopt; }
  void set(std::optional<QString> taskId) { setState(std::move(taskId)); }
};

namespace wide {

inline constexpr int kWideFrom = 900;

extern const state::NotifierFamily<DetailSlot, SelectedTaskNotifier> selectedTaskProvider;
// A task whose title takes the keyboard focus when its detail shows.
extern const state::NotifierFamily<DetailSlot, SelectedTaskNotifier> detailTitleFocusProvider;

// The width the context lays out in: its nearest WidePane's, else its window's.
int layoutWidth(const QWidget *context);
bool isWide(const QWidget *context);

// In a pane with a slot: that slot's selected task (and, with editTitle, its title focus) become
// taskId. Otherwise the task detail page is pushed on the context's navigator.
void openTask(const QWidget *context, state::Container &container, const QString &taskId, bool editTitle = false);

}  // namespace wide

class WidePane : public kit::ChildHost {
  Q_OBJECT

 public:
  // The pane owns `child`.
  explicit WidePane(std::optional<DetailSlot> slot, QWidget *child, QWidget *parent = nullptr);

  std::optional<DetailSlot> slot() const { return _slot; }

  static WidePane *nearest(const QWidget *context);
  static bool inside(const QWidget *context) { return nearest(context) != nullptr; }
  // The nearest pane's slot; none also without a pane.
  static std::optional<DetailSlot> detailOf(const QWidget *context);

 protected:
  bool focusNextPrevChild(bool next) override;

 private:
  std::optional<DetailSlot> _slot;
};

// The task open in a slot, keyed by its id so that a new selection builds a fresh page; the
// compact resting empty state while none is. Key: "detail-column".
class DetailColumn : public QWidget {
  Q_OBJECT

 public:
  DetailColumn(state::Container &container, DetailSlot slot, QWidget *parent = nullptr);
  ~DetailColumn() override;

  QWidget *page() const { return _page; }

 private:
  void show(const std::optional<QString> &taskId);
  void retranslate();

  DetailSlot _slot;
  std::optional<QString> _shown;
  bool _built = false;
  QPointer<QWidget> _page;
};

class DesktopPlace : public kit::ChildHost {
  Q_OBJECT

 public:
  // The place owns `child`.
  DesktopPlace(bool flag, QWidget *child, QWidget *parent = nullptr);

  bool flag() const { return _flag; }
  // Emits changed only when the flag changes.
  void setFlag(bool flag);

  // The nearest place's flag; false without one.
  static bool inside(const QWidget *context);

 signals:
  void changed(bool flag);

 private:
  bool _flag;
};

}  // namespace brimgorn::desktop
