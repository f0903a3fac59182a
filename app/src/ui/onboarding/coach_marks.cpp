#include "app/src/ui/onboarding/coach_marks.h"

#include <QCoreApplication>
#include <QSettings>
#include <QStringList>

namespace brimgorn {
namespace {

constexpr Tip kTips[] = {Tip::addTask, Tip::swipe, Tip::calendar, Tip::focusStart, Tip::focusSound, Tip::focusDone};

std::set<Tip> readSeen() {
  const QStringList names = QSettings().value(QString::fromLatin1(SeenTipsNotifier::kKey)).toStringList();
  std::set<Tip> seen;
  for (Tip tip : kTips) {
    if (names.contains(coach_marks::tipName(tip))) seen.insert(tip);
  }
  return seen;
}

}  // namespace

QString coach_marks::tipName(Tip tip) {
  switch (tip) {
    case Tip::addTask:
      return QStringLiteral("addTask");
    case Tip::swipe:
      return QStringLiteral("swipe");
    case Tip::calendar:
      return QStringLiteral("calendar");
    case Tip::focusStart:
      return QStringLiteral("focusStart");
    case Tip::focusSound:
      return QStringLiteral("focusSound");
    case Tip::focusDone:
      return QStringLiteral("focusDone");
  }
  return {};
}

std::optional<std::set<Tip>> SeenTipsNotifier::build(state::Ref) {
  std::weak_ptr<int> life = _life;
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [this, life] {
        if (life.expired() || _changed) return;
        setState(readSeen());
      },
      Qt::QueuedConnection);
  return std::nullopt;
}

void SeenTipsNotifier::markSeen(Tip tip) {
  _changed = true;
  std::set<Tip> seen = state().value_or(std::set<Tip>());
  seen.insert(tip);
  QStringList names;
  for (Tip t : seen) names.append(coach_marks::tipName(t));
  QSettings().setValue(QString::fromLatin1(kKey), names);
  setState(std::move(seen));
}

void SeenTipsNotifier::reset() {
  _changed = true;
  QSettings().remove(QString::fromLatin1(kKey));
  setState(std::set<Tip>());
}

const state::NotifierProvider<SeenTipsNotifier> seenTipsProvider([] { return std::make_shared<SeenTipsNotifier>(); });

}  // namespace brimgorn
