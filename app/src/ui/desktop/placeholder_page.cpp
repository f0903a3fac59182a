#include "app/src/ui/desktop/placeholder_page.h"

#include <QEvent>
#include <QLabel>
#include <QVBoxLayout>

#include "app/l10n/app_localizations.h"
#include "app/src/ui/kit/navigator.h"
#include "app/src/ui/theme/lantern.h"

namespace brimgorn::desktop {

PlaceholderPage::PlaceholderPage(const QString &feature, QString en, QString vi, QWidget *parent)
    : PlaceholderPage(QStringLiteral("placeholder-") + feature, QStringLiteral("placeholder"),
                      {std::move(en), std::move(vi)},
                      {QStringLiteral("Not in this build yet."), QStringLiteral("Chưa có trong bản này.")}, parent) {}

PlaceholderPage::PlaceholderPage(const QString &key, const QString &labels, Texts title, Texts note, QWidget *parent)
    : QWidget(parent), _titleTexts(std::move(title)), _noteTexts(std::move(note)) {
  setObjectName(key);
  _title = new QLabel(this);
  _title->setObjectName(labels + QStringLiteral("-title"));
  _title->setFont(theme::lantern::lanternText(theme::Lantern::light()).headlineSmall.font(_title->font()));
  _title->setAlignment(Qt::AlignCenter);
  _title->setWordWrap(true);
  _note = new QLabel(this);
  _note->setObjectName(labels + QStringLiteral("-note"));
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
  retranslate();
}

void PlaceholderPage::changeEvent(QEvent *event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::LocaleChange) retranslate();
}

void PlaceholderPage::retranslate() {
  const l10n::AppLocalizations &l = l10n::AppLocalizations::of(this);
  _title->setText(l10n::pick(l, _titleTexts.en, _titleTexts.vi));
  _note->setText(l10n::pick(l, _noteTexts.en, _noteTexts.vi));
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
  auto *page = new PlaceholderPage(QStringLiteral("task-details"), QStringLiteral("Task details"),
                                   QStringLiteral("Chi tiết việc"));
  page->setProperty("taskId", taskId);
  return page;
}

void setSearchPage(std::function<QWidget *()> make) { searchMaker() = std::move(make); }

QWidget *searchPage() {
  if (const std::function<QWidget *()> &make = searchMaker()) return make();
  return new PlaceholderPage(QStringLiteral("search"), QStringLiteral("Search"), QStringLiteral("Tìm kiếm"));
}

void setListsPage(std::function<QWidget *()> make) { listsMaker() = std::move(make); }

QWidget *listsPage() {
  if (const std::function<QWidget *()> &make = listsMaker()) return make();
  return new PlaceholderPage(QStringLiteral("manage-lists"), QStringLiteral("Manage lists"),
                             QStringLiteral("Quản lý danh sách"));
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
    navigator->push(new desktop::PlaceholderPage(QStringLiteral("new-list"), QStringLiteral("New list"),
                                                 QStringLiteral("Danh sách mới")));
  }
}

}  // namespace brimgorn::tasks_page
