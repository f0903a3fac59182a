// Coach marks: one-time tips that dim the window, cut a lit hole around one control, ring it and
// explain it in a card spoken by the Lamplighter. The seen set lives in the preference
// "gornbrim.coach_seen" (a list of tip names): reading keeps the names of known tips and ignores
// the rest, and a missing preference means none seen. Unknown until read, which happens on the
// next turn of the event loop.
//
// Screens mark the controls that tips point at with the property "tipTarget" (TipTargets' keys);
// the hosts find them there. TipHost, around the home page, shows at most one of the home tips in
// its lifetime; PageTips, placed by a screen, shows the unseen tips of its list one after the other.
// Both wait until the screen has been still for 600 ms and show nothing while another page covers
// theirs. Keys: "coach-mark" (the overlay), "coach-card", "coach-title", "coach-text",
// "coach-got-it", "coach-hint", "coach-card-row". Event-loop thread only.
#pragma once

#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "app/l10n/text_table.h"
#include "app/src/state/provider.h"
#include "app/src/ui/kit/child_host.h"

class QGraphicsOpacityEffect;
class QLabel;
class QPushButton;
class QTimer;
class QVariantAnimation;

namespace brimgorn {

// In this order; stored by name.
enum class Tip { addTask, swipe, calendar, focusStart, focusSound, focusDone };

namespace coach_marks {
// "addTask", "swipe", … as stored.
QString tipName(Tip tip);
// How long a host waits for its screen to be still before it shows a tip.
inline constexpr int kDelayMs = 600;
}  // namespace coach_marks

// The tip's text in a language.
QString tipText(l10n::Language language, Tip tip);

// The keys through which the hosts find the controls tips point at: a control carries its key in
// the property "tipTarget".
struct TipTargets {
  static constexpr const char *kProperty = "tipTarget";
  static constexpr const char *addTask = "tip-add-task";
  static constexpr const char *firstTask = "tip-first-task";
  static constexpr const char *calendarTab = "tip-calendar";
  static constexpr const char *focusStart = "tip-focus-start";
  static constexpr const char *focusSound = "tip-focus-sound";
  static constexpr const char *focusDone = "tip-focus-done";

  static const char *of(Tip tip);
  // The window rectangle of the laid-out, shown control in `window` that carries `key`, when it
  // overlaps the window; nothing otherwise.
  static std::optional<QRect> rectIn(const QWidget *window, const char *key);
};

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

// The overlay: fog over the whole window but a rounded hole 8 wider than the target on every
// side, a ring around the hole, and the Lamplighter's card below a target in the upper half of
// the window or above one in the lower half. Always in the dark lantern palette. A click in the
// hole reaches the control and then dismisses; a click on the fog, Escape and "Got it" dismiss.
// It fades in (the fog over 0–180 ms, the card over 150–300 ms) unless motion is off. Made a
// child of `window`, over everything in it; `dismiss` runs at most once.
class CoachMark : public QWidget {
  Q_OBJECT

 public:
  CoachMark(QWidget *window, std::optional<QString> text, std::optional<Tip> tip, QRect target,
            std::function<void()> dismiss);
  ~CoachMark() override;

  QRect hole() const { return _hole; }

 protected:
  void paintEvent(QPaintEvent *event) override;
  void mousePressEvent(QMouseEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

 private:
  friend struct CoachMarkProbe;

  void place();
  void retranslate();
  void fadeTo(double ms);
  void dismissNow();
  void dismissLater();

  std::optional<QString> _text;
  std::optional<Tip> _tip;
  QRect _hole;
  std::function<void()> _dismiss;
  double _fog = 1.0;
  class RingPainter;
  std::unique_ptr<RingPainter> _ring;
  QWidget *_row;
  QLabel *_title;
  QLabel *_body;
  QPushButton *_gotIt;
  QLabel *_hint;
  QGraphicsOpacityEffect *_rowFade;
  QVariantAnimation *_fade = nullptr;
  bool _done = false;
};

// The host around the home page: shows the first unseen of the add-task, swipe and calendar tips
// while enabled (the tasks page shows), at most once in its lifetime; no later tip is tried in
// place of one whose target is missing.
class TipHost : public kit::ChildHost {
  Q_OBJECT

 public:
  explicit TipHost(QWidget *child, QWidget *parent = nullptr);
  ~TipHost() override;

  bool enabled() const { return _enabled; }
  void setEnabled(bool enabled);
  // The tip on screen, if any.
  std::optional<Tip> current() const { return _current; }

 protected:
  void showEvent(QShowEvent *event) override;

 private:
  friend struct TipHostProbe;
  template <class Host>
  friend struct HostTimer;

  void schedule();
  void tryShow();
  void dismiss();

  bool _enabled = true;
  bool _shownOnce = false;
  bool _watching = false;
  std::optional<Tip> _current;
  std::optional<std::set<Tip>> _seen;
  QPointer<CoachMark> _mark;
  QTimer *_timer;
};

// A screen's own tips, in order: shows the first unseen one whose target is on screen, and after
// its dismissal the next one 600 ms later. `text` may give a tip another text than tipText's.
// Draws nothing; its coach mark goes with it.
class PageTips : public QWidget {
  Q_OBJECT

 public:
  using TextFunction = std::function<std::optional<QString>(l10n::Language language, Tip tip)>;

  explicit PageTips(std::vector<Tip> tips, TextFunction text = {}, QWidget *parent = nullptr);
  ~PageTips() override;

 protected:
  void showEvent(QShowEvent *event) override;

 private:
  friend struct PageTipsProbe;
  template <class Host>
  friend struct HostTimer;

  void schedule();
  void tryShow();
  std::optional<Tip> firstUnseen() const;

  std::vector<Tip> _tips;
  TextFunction _textFunction;
  bool _watching = false;
  std::optional<std::set<Tip>> _seen;
  QPointer<CoachMark> _mark;
  QTimer *_timer;
};

}  // namespace brimgorn
