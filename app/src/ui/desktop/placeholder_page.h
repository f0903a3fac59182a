// The page that stands in for a feature this build does not have yet: the feature's name and
// "Not in this build yet." in the page's language. Key: "placeholder-" and the feature's key
// ("placeholder-search"); the texts are "placeholder-title" and "placeholder-note".
#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

#include "app/l10n/text_table.h"
#include "app/src/ui/desktop/wide.h"

class QLabel;

namespace brimgorn::desktop {

class PlaceholderPage : public QWidget {
  Q_OBJECT

 public:
  // `feature` is the key; `title` names the feature (a row of a text table).
  PlaceholderPage(const QString &feature, l10n::TextRef title, QWidget *parent = nullptr);

 private:
  l10n::TextRef _titleText;
  QLabel *_title;
  QLabel *_note;
};

// The task detail page of a task: pushed (no slot) or in a slot's detail column. The tasks
// screens set the page's maker when the application starts; until then it is the stand-in
// "placeholder-task-details" carrying the task in its "taskId" property.
using TaskDetailMaker = std::function<QWidget *(const QString &taskId, std::optional<DetailSlot> slot)>;
void setTaskDetailPage(TaskDetailMaker make);
QWidget *taskDetailPage(const QString &taskId, std::optional<DetailSlot> slot = std::nullopt);

// The search page. The search screen sets its maker when the application starts; until then it
// is the stand-in "placeholder-search".
void setSearchPage(std::function<QWidget *()> make);
QWidget *searchPage();

// The lists page. The lists screen sets its maker when the application starts; until then it is
// the stand-in "placeholder-manage-lists".
void setListsPage(std::function<QWidget *()> make);
QWidget *listsPage();

}  // namespace brimgorn::desktop

namespace brimgorn::tasks_page {

// Asks for a new list's name through the prompt the tasks screens set when the application
// starts (setNewListPrompt); until then it opens the stand-in page "placeholder-new-list".
void promptNewList(QWidget *view);
void setNewListPrompt(std::function<void(QWidget *view)> prompt);

}  // namespace brimgorn::tasks_page
