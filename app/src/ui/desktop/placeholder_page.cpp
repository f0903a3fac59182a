#include "app/src/ui/desktop/placeholder_page.h"

#include <QLabel>
#include <QVBoxLayout>

#include "app/l10n/texts/places.h"
#include "app/src/state/follow.h"
#include "app/src/ui/kit/navigator.h"
#include "app/src/ui/theme/lantern.h"

namespace brimgorn::desktop {

PlaceholderPage::PlaceholderPage(const QString &feature, l10n::TextRef title, QWidget *parent)
    : QWidget(parent), _titleText(std::move(title)) {
  setObjectName(QStringLiteral("placeholder-") + feature);
  _title = new QLabel(this);
  _title->setObjectName(QStringLiteral("placeholder-title"));
  _title->setFont(theme::lantern::lanternText(theme::Lantern::light()).headlineSmall.font(_title->font()));
  _title->setAlignment(Qt::AlignCenter);
  _title->setWordWrap(true);
  _note = new QLabel(this);
  _note->setObjectName(QStringLiteral("placeholder-note"));
  _note->setAlignment(Qt::AlignCenter);
  _note->setWordWrap(true);
  _note->setForegroundRole(QPalette::PlaceholderText);
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(32, 32, 32, 32);
  layout->setSpacing(8);
  layout->addStretch(1);
  layout->addWidget(_title);
  layout->addWidget(_note);
  layout->addStretch(1);
  state::followLook(this, [this] {
    _title->setText(_titleText(this));
    _note->setText(l10n::PlaceTexts::of(this).notInThisBuild);
  });
}

namespace {
TaskDetailMaker &taskDetailMaker() {
  static TaskDetailMaker make;
  return make;
}
std::function<QWidget *()> &searchMaker() {
  static std::function<QWidget *()> make;
  return make;
}
std::function<QWidget *()> &listsMaker() {
  static std::function<QWidget *()> make;
  return make;
}
}  // namespace

void setTaskDetailPage(TaskDetailMaker make) { taskDetailMaker() = std::move(make); }

QWidget *taskDetailPage(const QString &taskId, std::optional<DetailSlot> slot) {
  if (const TaskDetailMaker &make = taskDetailMaker()) return make(taskId, slot);
  auto *page = new PlaceholderPage(QStringLiteral("task-details"), &l10n::PlaceTexts::taskDetails);
  page->setProperty("taskId", taskId);
  return page;
}

void setSearchPage(std::function<QWidget *()> make) { searchMaker() = std::move(make); }

QWidget *searchPage() {
  if (const std::function<QWidget *()> &make = searchMaker()) return make();
  return new PlaceholderPage(QStringLiteral("search"), &l10n::PlaceTexts::search);
}

void setListsPage(std::function<QWidget *()> make) { listsMaker() = std::move(make); }

QWidget *listsPage() {
  if (const std::function<QWidget *()> &make = listsMaker()) return make();
  return new PlaceholderPage(QStringLiteral("manage-lists"), &l10n::PlaceTexts::manageLists);
}

}  // namespace brimgorn::desktop

namespace brimgorn::tasks_page {

namespace {
std::function<void(QWidget *)> &newListPrompt() {
  static std::function<void(QWidget *)> prompt;
  return prompt;
}
}  // namespace

void setNewListPrompt(std::function<void(QWidget *view)> prompt) { newListPrompt() = std::move(prompt); }

void promptNewList(QWidget *view) {
  if (const std::function<void(QWidget *)> &prompt = newListPrompt()) {
    prompt(view);
    return;
  }
  if (kit::Navigator *navigator = kit::Navigator::of(view)) {
    navigator->push(new desktop::PlaceholderPage(QStringLiteral("new-list"), &l10n::PlaceTexts::newList));
  }
}

}  // namespace brimgorn::tasks_page
